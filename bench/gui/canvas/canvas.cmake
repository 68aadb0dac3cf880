tarnel_benchmark(bench_canvas
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_canvas.cpp
  LINKS canvas piece cochlea tone_panel tarnel_shell Qt6::Widgets)
