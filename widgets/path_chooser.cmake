# A titled list of chosen file paths with add, remove and add-folder buttons.
tarnel_library(path_chooser
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/path_chooser.h
    ${CMAKE_CURRENT_LIST_DIR}/path_chooser.cpp
  LINKS Qt6::Widgets)
