tarnel_library(image_array
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_array.h ${CMAKE_CURRENT_LIST_DIR}/image_array.cpp
  LINKS Qt6::Core)
