# A document saved and loaded while the system's loader is held: a process of
# its own, whose loader nothing else holds.
tarnel_test(test_documents_during_load OWN_PROCESS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_documents_during_load.cpp
  LINKS save load cochlea piece cell held_load Qt6::Widgets)
