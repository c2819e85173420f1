gf_add_fuzzer(fuzz_exif_date SOURCES exif_date_fuzzer.cpp LIBS gf_common)
