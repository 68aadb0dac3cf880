# Colour texts to QColor and back.
tarnel_library(colors
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/colors.h ${CMAKE_CURRENT_LIST_DIR}/colors.cpp
  LINKS Qt6::Gui)
