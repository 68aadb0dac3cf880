# Colour texts to QColor and back.
tarnel_library(colors
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/color_text.h ${CMAKE_CURRENT_LIST_DIR}/colors.h ${CMAKE_CURRENT_LIST_DIR}/colors.cpp
  LINKS Qt6::Gui)
