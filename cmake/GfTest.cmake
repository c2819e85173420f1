# gf_add_test(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS unit|gui|e2e] [XVFB])
# One GoogleTest executable; every TEST becomes its own CTest entry.
function(gf_add_test name)
  cmake_parse_arguments(T "XVFB" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    GF_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    GF_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set(launcher "")
  if(T_XVFB)
    find_program(XVFB_RUN xvfb-run REQUIRED)
    set(launcher TEST_LAUNCHER ${XVFB_RUN} -a)
  endif()
  if(T_XVFB)
    # xvfb-run wraps the whole executable, so register it as one CTest entry
    # per suite run rather than discovering (discovery would need a display).
    add_test(NAME ${name} COMMAND ${XVFB_RUN} -a $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600)
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600 DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
