# One shared library per deliverable:
#   tarnel_library(<name> SOURCES ... [LINKS ...])
# Tests and benchmarks:
#   tarnel_test(<name> [OWN_PROCESS] SOURCES ... [LINKS ...])
#   tarnel_test_again(<name> OF <test> ENVIRONMENT <VAR=value> ...)
#   tarnel_benchmark(<name> SOURCES ... [LINKS ...])
#   tarnel_fuzzer(<name> SOURCES ... [LINKS ...])   (libFuzzer, clang only)
function(tarnel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC conventions ${ARG_LINKS})
endfunction()

# Tests are grouped: the tests of one folder (tests/<folder>/) share one
# executable, test_group_<folder>, so a folder links once rather than once per
# test. Each tarnel_test keeps its own CTest entry, named as before
# (`ctest -R test_xyz`), which runs only the tests defined in its own source
# files (tests/support/group_main.cpp). A test stays an executable of its own
# when it must: OWN_PROCESS, a main() of its own, or production sources
# compiled into it (they would clash with the libraries the group links).
# In the sanitizer build, test and benchmark code is compiled without debug
# information and without AddressSanitizer's checks of locals used after
# their scope: GoogleTest's and QTest's macros make large functions of many
# temporaries, for which the two cost about half of a test file's compile.
# The libraries under test keep both, so a report's stack names their lines;
# a test's own frames are named by function, its failures by GoogleTest.
function(_tarnel_lighter_test_code target)
  if(TARNEL_SANITIZE)
    target_compile_options(${target} PRIVATE -g0 -fno-sanitize-address-use-after-scope)
  endif()
endfunction()

function(tarnel_test name)
  cmake_parse_arguments(ARG "OWN_PROCESS" "" "SOURCES;LINKS" ${ARGN})
  if(NOT TARNEL_TESTS)
    return()
  endif()
  set(own ${ARG_OWN_PROCESS})
  set(files "")
  foreach(src ${ARG_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    list(APPEND files ${rel})
    if(NOT rel MATCHES "^tests/")
      set(own TRUE)
    elseif(abs MATCHES "\\.cpp$")
      file(STRINGS ${abs} mains REGEX "^[ \t]*int[ \t]+main[ \t]*\\(")
      if(mains)
        set(own TRUE)
      endif()
    endif()
  endforeach()

  if(own)
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main conventions Qt6::Widgets ${ARG_LINKS})
    _tarnel_lighter_test_code(${name})
    set(command ${name})
  else()
    # The group is the folder right under tests/, so the deliverables' own
    # folders below it (tests/gui/canvas/, ...) still link into one binary.
    file(RELATIVE_PATH _under_tests ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR})
    string(REGEX REPLACE "/.*" "" folder "${_under_tests}")
    set(group test_group_${folder})
    get_property(known GLOBAL PROPERTY TARNEL_TEST_GROUPS)
    if(NOT group IN_LIST known)
      set_property(GLOBAL APPEND PROPERTY TARNEL_TEST_GROUPS ${group})
      # The group's executable is made once every test of the folder has joined.
      # (EVAL: a deferred call's arguments are read when it runs, not now.)
      cmake_language(EVAL CODE "cmake_language(DEFER CALL _tarnel_make_test_group [[${group}]])")
    endif()
    set_property(GLOBAL APPEND PROPERTY ${group}_SOURCES ${ARG_SOURCES})
    set_property(GLOBAL APPEND PROPERTY ${group}_LINKS ${ARG_LINKS})
    list(JOIN files "," file_list)
    set(command ${group} --tarnel_files=${file_list})
  endif()
  add_test(NAME ${name} COMMAND ${command})
  # For tarnel_test_again.
  set_property(GLOBAL PROPERTY ${name}_COMMAND ${command})
  _tarnel_test_properties(${name})
endfunction()

# A test's limit holds on a sanitizer build with every core busy: the
# frame sequences take five minutes on a quiet machine, twice that and more
# when other programs hold the cores.
function(_tarnel_test_properties name)
  set(environment QT_QPA_PLATFORM=offscreen TARNEL_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 1800)
endfunction()

# The tests of an earlier tarnel_test run once more under a CTest entry of
# their own, with more variables in their environment.
function(tarnel_test_again name)
  cmake_parse_arguments(ARG "" "OF" "ENVIRONMENT" ${ARGN})
  if(NOT TARNEL_TESTS)
    return()
  endif()
  get_property(command GLOBAL PROPERTY ${ARG_OF}_COMMAND)
  if(NOT command)
    message(FATAL_ERROR "tarnel_test_again: no test ${ARG_OF} before it")
  endif()
  add_test(NAME ${name} COMMAND ${command})
  _tarnel_test_properties(${name} ${ARG_ENVIRONMENT})
endfunction()

function(_tarnel_make_test_group group)
  get_property(sources GLOBAL PROPERTY ${group}_SOURCES)
  get_property(links GLOBAL PROPERTY ${group}_LINKS)
  list(REMOVE_DUPLICATES sources)
  list(REMOVE_DUPLICATES links)
  add_executable(${group} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/group_main.cpp)
  target_include_directories(${group} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${group} PRIVATE GTest::gtest conventions Qt6::Widgets ${links})
  _tarnel_lighter_test_code(${group})
endfunction()

function(tarnel_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  if(NOT TARNEL_BENCHMARKS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE benchmark::benchmark conventions ${ARG_LINKS})
  _tarnel_lighter_test_code(${name})
endfunction()

# Includes every <deliverable>.cmake file of the calling folder and of its
# deliverables' own folders (gui/canvas/canvas.cmake).
macro(tarnel_include_deliverables)
  file(GLOB _deliverables CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cmake)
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
