# Its own process: the application object goes while drawing threads live.
tarnel_test(test_band_workers_app_end OWN_PROCESS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_band_workers_app_end.cpp
  LINKS canvas Qt6::Gui)
