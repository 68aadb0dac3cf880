tarnel_benchmark(bench_slide_outline
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_slide_outline.cpp
  LINKS slide_outline cochlea piece cell synapse Qt6::Widgets)
