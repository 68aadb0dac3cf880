# The ABR viewer: stacked traces with drag handles and peak and notch markers.
tarnel_library(trace_scope
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../trace_scope.h
    ${CMAKE_CURRENT_LIST_DIR}/trace_scope.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace_scope_handles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace_scope_markers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../trace_scope_geometry.h
    ${CMAKE_CURRENT_LIST_DIR}/trace_scope_geometry.cpp
  LINKS trace_records colors Qt6::Widgets)
