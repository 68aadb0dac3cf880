# The detector back end: TorchScript models run on square tiles of an image.
tarnel_library(detector
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/detector.h ${CMAKE_CURRENT_LIST_DIR}/detector_steps.h ${CMAKE_CURRENT_LIST_DIR}/detector.cpp
  LINKS roi image_array torch_frontend)
