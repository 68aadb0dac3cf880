# The footer: the canvas mode, the active image's facts and counts, the pointer position.
tarnel_library(status_strip
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../status_strip.h
    ${CMAKE_CURRENT_LIST_DIR}/status_strip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../status_strip_texts.h
    ${CMAKE_CURRENT_LIST_DIR}/status_strip_texts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/facts_label.h
    ${CMAKE_CURRENT_LIST_DIR}/facts_label.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../child_counts.h
    ${CMAKE_CURRENT_LIST_DIR}/../small_labels.h
  LINKS piece synapse cell image_array Qt6::Widgets)
