# Detector training sets read from saved annotation documents, their
# concatenation, batch collation and image preparation.
tarnel_library(sample_feed
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sample_feed.h
    ${CMAKE_CURRENT_LIST_DIR}/data_loader_adapter.h
    ${CMAKE_CURRENT_LIST_DIR}/sample_feed_dataset.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sample_feed_multi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sample_feed_collate.cpp
  LINKS cochlea markup_intake load piece cell torch_frontend Qt6::Core)
