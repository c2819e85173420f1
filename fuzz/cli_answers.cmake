# tools/ is not configured in fuzz builds; the reader is compiled in directly.
gf_add_fuzzer(fuzz_cli_answers SOURCES cli_answers_fuzzer.cpp
  ${PROJECT_SOURCE_DIR}/tools/cli/catalogue.cpp LIBS gf_common)
target_include_directories(fuzz_cli_answers PRIVATE ${PROJECT_SOURCE_DIR}/tools/cli ${RAPIDJSON_INCLUDE})
