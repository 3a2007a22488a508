# kivo_add_test_program(<group> LINKS <targets...> [SOURCES <files...>] [DEPENDS <targets...>]
#                       [SERIAL])
#
# Adds the GoogleTest program test_<group> for the folder Tests/<group>: its sources (every .cpp file
# directly in the folder unless SOURCES names them), the libraries under test (LINKS), GoogleTest and
# GoogleMock with their main, the shared helpers of Tests/Support (included as "Support/..."), and
# the compile definitions KIVO_SOURCE_DIR and KIVO_BIN_DIR. DEPENDS names programs the tests start,
# built before the test program. Each test becomes a CTest test labelled <group>; with SERIAL the whole
# program is one CTest test that runs alone (for cases that share machine-wide state).
function(kivo_add_test_program group)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "SERIAL" "" "LINKS;SOURCES;DEPENDS")
  set(folder ${CMAKE_SOURCE_DIR}/Tests/${group})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${folder}/)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  endif()
  set(target test_${group})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    KIVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KIVO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
  foreach(program ${ARG_DEPENDS})
    if(TARGET ${program})
      add_dependencies(${target} ${program})
    endif()
  endforeach()
  if(ARG_SERIAL)
    add_test(NAME ${group} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${group} PROPERTIES LABELS ${group} TIMEOUT 600 RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${target} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      PROPERTIES LABELS ${group} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
