tarnel_benchmark(bench_piece
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_piece.cpp
  LINKS piece cell Qt6::Widgets)
