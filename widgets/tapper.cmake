# The push button of every panel and the hazard stripes it and other panels paint.
tarnel_library(tapper
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tapper.h
    ${CMAKE_CURRENT_LIST_DIR}/tapper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/warning_stripes.h
    ${CMAKE_CURRENT_LIST_DIR}/warning_stripes.cpp
  LINKS Qt6::Widgets)
