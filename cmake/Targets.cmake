# One shared library per deliverable:
#   tarnel_library(<name> SOURCES ... [LINKS ...])
# Tests and benchmarks:
#   tarnel_test(<name> SOURCES ... [LINKS ...])
#   tarnel_benchmark(<name> SOURCES ... [LINKS ...])
#   tarnel_fuzzer(<name> SOURCES ... [LINKS ...])   (libFuzzer, clang only)
function(tarnel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC conventions ${ARG_LINKS})
endfunction()

function(tarnel_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  if(NOT TARNEL_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main conventions Qt6::Widgets ${ARG_LINKS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TARNEL_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
    TIMEOUT 600)
endfunction()

function(tarnel_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  if(NOT TARNEL_BENCHMARKS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE benchmark::benchmark conventions ${ARG_LINKS})
endfunction()

# Includes every <deliverable>.cmake file of the calling folder.
macro(tarnel_include_deliverables)
  file(GLOB _deliverables CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _deliverables)
  foreach(_d ${_deliverables})
    include(${_d})
  endforeach()
endmacro()

function(tarnel_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  if(NOT TARNEL_FUZZERS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE conventions ${ARG_LINKS})
endfunction()

# Libraries that include utils/json.h. RapidJSON 1.1.0 adds offsets to the null
# pointer of a stack it has not allocated yet; clang's sanitizer reports that
# (GCC's does not), so clang builds leave out that one check for these libraries.
function(tarnel_uses_rapidjson target)
  if(TARNEL_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -fno-sanitize=pointer-overflow)
  endif()
endfunction()
