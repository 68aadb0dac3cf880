tarnel_test(test_detector
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_detector.cpp
  LINKS detector image_array roi torch_tensor Qt6::Core)
