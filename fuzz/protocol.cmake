gf_add_fuzzer(fuzz_protocol SOURCES protocol_fuzzer.cpp LIBS gf_bridge)
