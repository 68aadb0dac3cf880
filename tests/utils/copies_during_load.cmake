# A large copy while the system's loader is held: a process of its own, whose
# loader nothing else holds.
tarnel_test(test_copies_during_load OWN_PROCESS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_copies_during_load.cpp
  LINKS image_array held_load)
