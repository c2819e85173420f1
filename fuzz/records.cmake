gf_add_fuzzer(fuzz_records SOURCES records_fuzzer.cpp LIBS gf_records)
