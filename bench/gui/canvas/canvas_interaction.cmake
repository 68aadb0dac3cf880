tarnel_benchmark(bench_canvas_interaction
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_canvas_interaction.cpp
  LINKS canvas piece cochlea cell tone_panel inference_panel config_defaults tarnel_shell Qt6::Widgets Qt6::Test)
