tarnel_benchmark(bench_canvas_paint
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_canvas_paint.cpp
  LINKS canvas piece cochlea cell Qt6::Widgets)
