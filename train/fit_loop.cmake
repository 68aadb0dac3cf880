# The training engine entry and the process-wide settings training starts from.
tarnel_library(fit_loop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fit_loop.h ${CMAKE_CURRENT_LIST_DIR}/fit_loop.cpp
  LINKS torch_tensor config_defaults)
