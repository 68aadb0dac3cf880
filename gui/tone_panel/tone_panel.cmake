# The image adjustment panel: per-channel range, brightness and contrast.
tarnel_library(tone_panel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../tone_panel.h
    ${CMAKE_CURRENT_LIST_DIR}/tone_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tone_panel_handlers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tone_coupling.h
    ${CMAKE_CURRENT_LIST_DIR}/tone_coupling.cpp
  LINKS levels_chart tapper piece Qt6::Widgets)
