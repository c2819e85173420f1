# The carving engine: every extractor and a whole scan of an in-memory image.
gf_add_fuzzer(fuzz_carving SOURCES ${CMAKE_CURRENT_LIST_DIR}/carving_fuzzer.cpp LIBS gf_carving)
