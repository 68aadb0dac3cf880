# A new untrained network for the training panel.
tarnel_library(init_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/init_model.h ${CMAKE_CURRENT_LIST_DIR}/init_model.cpp
  LINKS torch_frontend)
