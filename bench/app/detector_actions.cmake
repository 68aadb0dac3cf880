tarnel_benchmark(bench_detector_actions
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_detector_actions.cpp
  LINKS tarnel_shell detector torch_tensor Qt6::Widgets)
if(TARGET bench_detector_actions)
  # The test model lives with the test data.
  target_compile_definitions(bench_detector_actions PRIVATE TARNEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
