tarnel_test(test_engine_reproduced SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_reproduced.cpp LINKS canvas Qt6::Gui)
if(TARNEL_TESTS)
  # What a program would take of the drawing paths, and a stand-in for
  # qVersion() preloaded into it, for the tests of the probes in a process
  # of their own. (The group's executable is made at the end of the folder,
  # so the dependencies wait.)
  add_executable(engine_paths ${CMAKE_CURRENT_LIST_DIR}/engine_paths.cpp)
  target_include_directories(engine_paths PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(engine_paths PRIVATE canvas Qt6::Gui)
  set_target_properties(engine_paths PROPERTIES AUTOMOC OFF)
  add_library(qversion_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/qversion_shim.cpp)
  set_target_properties(qversion_shim PROPERTIES AUTOMOC OFF PREFIX "lib")
  # Preloaded ahead of any sanitizer's runtime, it needs none.
  target_compile_options(qversion_shim PRIVATE -fno-sanitize=all)
  target_link_options(qversion_shim PRIVATE -fno-sanitize=all)
  cmake_language(DEFER CALL add_dependencies test_group_gui engine_paths qversion_shim)
endif()
