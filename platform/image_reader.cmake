# Image files (TIFF, PNG, JPEG) into the arrays pieces are made from, through
# the shared image decoder.
tarnel_library(image_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_reader.h ${CMAKE_CURRENT_LIST_DIR}/image_reader.cpp
  LINKS image_array image_decoder)
