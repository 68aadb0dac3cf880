# Stand-in for the host's plotting facility: a figure of line plots drawn with
# QPainter, into an image or a window of its own.
tarnel_library(figure_window
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/figure.h
    ${CMAKE_CURRENT_LIST_DIR}/figure.cpp
  LINKS Qt6::Widgets)
