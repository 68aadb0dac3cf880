tarnel_library(box_suppression
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/box_suppression.h ${CMAKE_CURRENT_LIST_DIR}/box_suppression.cpp)
