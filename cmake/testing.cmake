find_package(GTest REQUIRED)
include(GoogleTest)

# Every `<unit>_test.cpp` beside the code of one directory goes into one
# test binary for that directory; each TEST becomes its own CTest case.
function(ledgrove_unit_tests dir)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${dir}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ledgrove::engine GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    LEDGROVE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS unit)
endfunction()

# A test of a public C header, compiled as strict C99. Arguments after the
# source are passed to the test on its command line.
function(ledgrove_c_test name source)
  add_executable(${name} ${source})
  set_target_properties(${name} PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
  target_compile_options(${name} PRIVATE -pedantic -Werror -Wstrict-prototypes)
  target_link_libraries(${name} PRIVATE ledgrove::ledgrove)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(LEDGROVE_SANITIZE OR LEDGROVE_SANITIZE_THREAD)
    # The library is C++ and its sanitizer checks need the C++ half of the
    # runtime, which only a C++ link brings in.
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  endif()
  add_test(NAME ${name} COMMAND ${name} ${ARGN} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
endfunction()
