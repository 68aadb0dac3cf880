# Training progress pictures, the image grid and the training-log writer.
tarnel_library(visualization
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/visualization.h ${CMAKE_CURRENT_LIST_DIR}/visualization.cpp
  LINKS torch_tensor config_defaults Qt6::Gui)
