# The start-up splash window.
tarnel_library(launch_banner
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/launch_banner.h
    ${CMAKE_CURRENT_LIST_DIR}/launch_banner.cpp
  LINKS Qt6::Widgets)
