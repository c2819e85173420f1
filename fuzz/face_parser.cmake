# The theme description parser (Expat), fed garbage.
find_package(EXPAT REQUIRED)
gf_add_fuzzer(fuzz_face_parser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/face_parser_fuzzer.cpp
          ${PROJECT_SOURCE_DIR}/src/domain/face_parser.cpp
  LIBS EXPAT::EXPAT)
target_include_directories(fuzz_face_parser PRIVATE ${PROJECT_SOURCE_DIR}/src)
