# Hair-cell boxes from Pascal-VOC XML annotation files.
tarnel_library(markup_intake
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/markup_intake.h ${CMAKE_CURRENT_LIST_DIR}/markup_intake.cpp
  LINKS piece cell Qt6::Core)
