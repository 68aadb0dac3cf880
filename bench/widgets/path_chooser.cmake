tarnel_benchmark(bench_path_chooser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_path_chooser.cpp
  LINKS path_chooser Qt6::Widgets)
