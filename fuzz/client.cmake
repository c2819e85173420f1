# The windowed program's helper client: stream cutting and answer handling.
# src/domain is not configured in fuzz builds (no GUI), so the client's
# window-free sources are compiled in directly.
find_package(wxWidgets COMPONENTS core base)
if(wxWidgets_FOUND)
  gf_add_fuzzer(fuzz_client SOURCES client_fuzzer.cpp
    ${PROJECT_SOURCE_DIR}/src/domain/zq_tree.cpp
    ${PROJECT_SOURCE_DIR}/src/domain/client_thread.cpp
    LIBS gf_protocol ${wxWidgets_LIBRARIES} Threads::Threads)
  target_include_directories(fuzz_client PRIVATE ${PROJECT_SOURCE_DIR}/src ${RAPIDJSON_INCLUDE})
  target_include_directories(fuzz_client SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(fuzz_client PRIVATE ${wxWidgets_DEFINITIONS})
else()
  message(STATUS "wxWidgets not found: fuzz_client is not built")
endif()
