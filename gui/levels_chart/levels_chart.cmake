# The histogram strip of the image adjustment panel.
tarnel_library(levels_chart
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../levels_chart.h
    ${CMAKE_CURRENT_LIST_DIR}/levels_chart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/levels_geometry.h
    ${CMAKE_CURRENT_LIST_DIR}/levels_geometry.cpp
  LINKS tapper Qt6::Widgets)
