tarnel_benchmark(bench_info_panels
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_info_panels.cpp
  LINKS status_strip slide_card cell_card cochlea piece cell synapse Qt6::Widgets Qt6::Test)
