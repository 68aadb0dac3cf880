tarnel_test(test_corpus_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_corpus_reader.cpp ${CMAKE_CURRENT_LIST_DIR}/qmv_fixture.h
  LINKS corpus_reader trace_records torch_tensor)
