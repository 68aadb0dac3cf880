tarnel_benchmark(bench_render_wiring
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_render_wiring.cpp
  LINKS tarnel_shell Qt6::Widgets)
