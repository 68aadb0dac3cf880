tarnel_test(test_sample_feed
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sample_feed.cpp ${CMAKE_CURRENT_LIST_DIR}/train_fixtures.h
  LINKS sample_feed save cochlea piece cell synapse torch_tensor)
