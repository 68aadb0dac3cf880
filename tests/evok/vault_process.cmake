# HDF5 recordings read in the reader process, and what it sends back.
tarnel_test(test_vault_process
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_vault_process.cpp ${CMAKE_CURRENT_LIST_DIR}/hdf5_fixture.h
  LINKS vault_process vault_reader vault_trials trace_records)
if(TARNEL_TESTS)
  # A stand-in reader that faults, hangs, dies or is stopped on each request
  # (tests/evok/stopping_vault_reader.cpp), beside the real one in bin/, for
  # the tests of the reader process and of the ABR workbench. (The groups'
  # executables are made at the end of the folder, so the dependency waits.)
  add_executable(stopping_vault_reader ${CMAKE_CURRENT_LIST_DIR}/stopping_vault_reader.cpp)
  set_target_properties(stopping_vault_reader PROPERTIES AUTOMOC OFF)
  cmake_language(DEFER CALL add_dependencies test_group_evok stopping_vault_reader)
  cmake_language(DEFER CALL add_dependencies test_group_app stopping_vault_reader)
endif()
