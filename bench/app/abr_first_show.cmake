# The ABR page's first show in the whole window while the tensor library
# loads behind it: a fresh process per run, so the load is a real one.
tarnel_benchmark(bench_abr_first_show SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_abr_first_show.cpp
  LINKS tarnel_shell Qt6::Widgets Qt6::Test)
if(TARGET bench_abr_first_show)
  add_dependencies(bench_abr_first_show tarnel_tensors)
endif()
