# The push button of every panel, the hazard stripes it and other panels paint,
# and the panels' spin box style.
tarnel_library(tapper
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tapper.h
    ${CMAKE_CURRENT_LIST_DIR}/tapper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/warning_stripes.h
    ${CMAKE_CURRENT_LIST_DIR}/warning_stripes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/spin_box_style.h
  LINKS Qt6::Widgets)
