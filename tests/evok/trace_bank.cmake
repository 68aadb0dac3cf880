tarnel_test(test_trace_bank
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_trace_bank.cpp ${CMAKE_CURRENT_LIST_DIR}/abr_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/store_bytes.h ${CMAKE_CURRENT_LIST_DIR}/store_experiments.h
    ${CMAKE_CURRENT_LIST_DIR}/qmv_fixture.h ${CMAKE_CURRENT_LIST_DIR}/hdf5_fixture.h
  LINKS trace_bank trace_reader vault_reader trace_records torch_tensor Qt6::Core)
if(TARNEL_TESTS)
  # A second program using one store: two writers, a lock held or left behind, another user.
  add_executable(store_writer ${CMAKE_CURRENT_LIST_DIR}/store_writer.cpp)
  target_link_libraries(store_writer PRIVATE trace_bank trace_records torch_tensor)
  set_target_properties(store_writer PROPERTIES AUTOMOC OFF)
  # A small program holding the store's lock file.
  add_executable(lock_holder ${CMAKE_CURRENT_LIST_DIR}/lock_holder.cpp)
  target_link_libraries(lock_holder PRIVATE Qt6::Core)
  set_target_properties(lock_holder PROPERTIES AUTOMOC OFF)
  cmake_language(DEFER CALL add_dependencies test_group_evok store_writer lock_holder)
endif()
