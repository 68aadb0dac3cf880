tarnel_test(test_fit_loop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fit_loop.cpp
  LINKS fit_loop config_defaults torch_frontend)
