tarnel_test(test_vault_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_vault_reader.cpp ${CMAKE_CURRENT_LIST_DIR}/hdf5_fixture.h
  LINKS vault_reader trace_records)
