# The annotation tool panel: the canvas tools in five coloured groups.
tarnel_library(markup_panel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../markup_panel.h
    ${CMAKE_CURRENT_LIST_DIR}/markup_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markup_keys.h
    ${CMAKE_CURRENT_LIST_DIR}/markup_keys.cpp
  LINKS tapper colors Qt6::Widgets)
