# Precompiled headers (GCC builds).
#
# Three host targets precompile the headers most files include, once each:
#   tarnel_pch_torch  ATen/ATen.h, for the files that include it
#   tarnel_pch_test   the Qt set and GoogleTest, for the tests
#   tarnel_pch_qt     the Qt set, for everything else that includes Qt
# Every other target reuses one of them (REUSE_FROM) rather than precompiling
# its own. A precompiled header is only usable where the flags match: the same
# -fPIC, and every -D the host had defined the same way. Hence the hosts link
# only what fixes those defines (Qt Widgets, GoogleTest), and a target gets the
# Qt hosts only when it links Qt Widgets itself or through its libraries. GCC
# reports a mismatch (-Winvalid-pch, an error under -Werror).
#
# Which files get which header is decided per file from its includes (followed
# through the project's own headers): loading a precompiled header costs
# seconds, so a file that would not have parsed those headers skips it. A
# target holding files that include ATen takes the tensor header for them, as
# that saves by far the most; its other files then compile without one.
#
# Clang builds (the fuzzers) precompile nothing: clang 14 cannot compile
# LibTorch's headers in C++20. CMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns all
# of this off (a check that every file includes what it uses).

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR TARNEL_FUZZERS OR CMAKE_DISABLE_PRECOMPILE_HEADERS)
  return()
endif()

# ccache caches compilations that use a precompiled header only with this
# sloppiness (the header is given with -include, which it handles).
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER
    ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
endif()

set(_tarnel_pch_qt_headers
  <algorithm> <any> <charconv> <cmath> <cstdio> <functional> <map> <memory>
  <optional> <string> <vector>
  <QtCore/QCoreApplication> <QtCore/QEvent> <QtCore/QLineF> <QtCore/QObject>
  <QtCore/QPointF> <QtCore/QRectF> <QtCore/QSize> <QtCore/QString>
  <QtCore/QStringList> <QtCore/QTimer> <QtCore/QVariantMap>
  <QtGui/QColor> <QtGui/QImage> <QtGui/QPainter> <QtGui/QPixmap>
  <QtWidgets/QApplication> <QtWidgets/QWidget>)

set(_tarnel_pch_source ${CMAKE_BINARY_DIR}/pch/host.cpp)
file(CONFIGURE OUTPUT ${_tarnel_pch_source} CONTENT "// Compiles the precompiled header of its target.\n")

function(_tarnel_pch_host name)
  add_library(${name} OBJECT ${_tarnel_pch_source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

_tarnel_pch_host(tarnel_pch_torch torch_tensor)
target_precompile_headers(tarnel_pch_torch PRIVATE <ATen/ATen.h>)
_tarnel_pch_host(tarnel_pch_qt Qt6::Widgets)
target_precompile_headers(tarnel_pch_qt PRIVATE ${_tarnel_pch_qt_headers})
if(TARNEL_TESTS)
  find_package(GTest REQUIRED)
  _tarnel_pch_host(tarnel_pch_test Qt6::Widgets GTest::gtest)
  target_precompile_headers(tarnel_pch_test PRIVATE ${_tarnel_pch_qt_headers} <gtest/gtest.h>)
  _tarnel_lighter_test_code(tarnel_pch_test)
endif()

# What a file includes, directly or through the project's headers: sets
# <out> to a list holding "aten" and/or "qt".
function(_tarnel_pch_scan file out)
  get_property(known GLOBAL PROPERTY _tarnel_pch_scanned_${file} SET)
  if(known)
    get_property(kinds GLOBAL PROPERTY _tarnel_pch_scanned_${file})
    set(${out} "${kinds}" PARENT_SCOPE)
    return()
  endif()
  # Marked before recursing, so an include cycle ends.
  set_property(GLOBAL PROPERTY _tarnel_pch_scanned_${file} "")
  set(kinds "")
  if(EXISTS ${file})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    get_filename_component(dir ${file} DIRECTORY)
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "include[ \t]*([<\"])([^>\"]+)")
        continue()
      endif()
      set(inc ${CMAKE_MATCH_2})
      if(inc STREQUAL "ATen/ATen.h")
        list(APPEND kinds aten)
      elseif(inc MATCHES "^Q[A-Za-z]+$|^Qt[A-Za-z]+/")
        list(APPEND kinds qt)
      elseif(CMAKE_MATCH_1 STREQUAL "\"" OR inc MATCHES "^torch/")
        # LibTorch's front end reaches ATen/ATen.h through some of its
        # headers only, so those are followed too.
        foreach(base ${dir} ${PROJECT_SOURCE_DIR} ${TORCH_INCLUDE_DIR}/torch/csrc/api/include ${TORCH_INCLUDE_DIR})
          if(EXISTS ${base}/${inc})
            get_filename_component(header ${base}/${inc} ABSOLUTE)
            _tarnel_pch_scan(${header} sub)
            list(APPEND kinds ${sub})
            break()
          endif()
        endforeach()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES kinds)
  endif()
  set_property(GLOBAL PROPERTY _tarnel_pch_scanned_${file} "${kinds}")
  set(${out} "${kinds}" PARENT_SCOPE)
endfunction()

# Whether <target> links <wanted>, directly or through the targets it links.
function(_tarnel_pch_links target wanted out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL wanted)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(l IN LISTS links)
      # Imported targets name their links as $<LINK_ONLY:x> and the like.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      if(TARGET ${l})
        list(APPEND queue ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(_tarnel_pch_apply target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(SHARED_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$"
     OR target MATCHES "^tarnel_pch_")
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    return()
  endif()
  _tarnel_pch_links(${target} Qt6::Widgets widgets)
  # Executables compile with -fPIE, which no host has; Qt's -fPIC comes last
  # on their command lines, so those linking Qt match the hosts.
  _tarnel_pch_links(${target} Qt6::Core pic)
  if(NOT type STREQUAL "EXECUTABLE")
    set(pic TRUE)
  endif()
  if(NOT pic)
    return()
  endif()
  get_target_property(direct ${target} LINK_LIBRARIES)
  set(test FALSE)
  if(TARNEL_TESTS AND "GTest::gtest" IN_LIST direct)
    set(test TRUE)
  endif()

  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(aten_files "")
  set(qt_files "")
  set(other_files "")
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${source_dir})
    _tarnel_pch_scan(${abs} kinds)
    if("aten" IN_LIST kinds)
      list(APPEND aten_files ${abs})
    elseif("qt" IN_LIST kinds)
      list(APPEND qt_files ${abs})
    else()
      list(APPEND other_files ${abs})
    endif()
  endforeach()

  if(aten_files)
    set(host tarnel_pch_torch)
    set(skip ${qt_files} ${other_files})
  elseif(test AND (qt_files OR other_files))
    set(host tarnel_pch_test)
    set(skip "")
  elseif(widgets AND qt_files)
    set(host tarnel_pch_qt)
    set(skip ${other_files})
  else()
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
  if(skip)
    set_source_files_properties(${skip} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  # The moc files of most targets are empty; where they are not, their
  # headers cost about what loading a precompiled header does.
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

function(_tarnel_pch_directory dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    _tarnel_pch_apply(${t})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    _tarnel_pch_directory(${d})
  endforeach()
endfunction()

# Once every target exists (the test groups are made by deferred calls of
# their own directory, which end before this one).
function(_tarnel_pch_all)
  _tarnel_pch_directory(${PROJECT_SOURCE_DIR})
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _tarnel_pch_all)
