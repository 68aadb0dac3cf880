tarnel_benchmark(bench_levels_chart
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_levels_chart.cpp
  LINKS levels_chart Qt6::Widgets Qt6::Test)
