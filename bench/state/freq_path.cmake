tarnel_benchmark(bench_freq_path
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_freq_path.cpp
  LINKS canvas piece cochlea cell frequency_path save load Qt6::Widgets)
