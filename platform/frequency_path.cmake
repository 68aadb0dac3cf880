tarnel_library(frequency_path
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/flat_path.h ${CMAKE_CURRENT_LIST_DIR}/flat_path.cpp
          ${CMAKE_CURRENT_LIST_DIR}/frequency_path.h ${CMAKE_CURRENT_LIST_DIR}/frequency_path.cpp
  LINKS cell)
