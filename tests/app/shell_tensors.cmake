# The window starts without the tensor library and loads it through the
# shell's plugin at first use: a process of its own, so nothing loaded it before.
tarnel_test(test_shell_tensors OWN_PROCESS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shell_tensors.cpp
  LINKS tarnel_shell Qt6::Widgets Qt6::Test)
