tarnel_benchmark(bench_saved_document
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_saved_document.cpp
  LINKS save load cochlea piece cell Qt6::Widgets)
