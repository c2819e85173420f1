gf_add_fuzzer(fuzz_mountinfo SOURCES mountinfo_fuzzer.cpp LIBS gf_cgf)
