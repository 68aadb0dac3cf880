tarnel_benchmark(bench_sample_feed
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_sample_feed.cpp
  LINKS sample_feed save cochlea piece cell synapse torch_tensor Qt6::Widgets)
