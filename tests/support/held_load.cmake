if(TARNEL_TESTS)
  # The library whose load is held, and the gate it waits at, which the
  # tests that hold the loader link.
  add_library(held_load_object MODULE ${CMAKE_CURRENT_LIST_DIR}/held_load_object.cpp)
  set_target_properties(held_load_object PROPERTIES AUTOMOC OFF PREFIX "lib")
  # Its chooser runs before the library is set up: no sanitizer code in it.
  target_compile_options(held_load_object PRIVATE -fno-sanitize=all)
  target_link_options(held_load_object PRIVATE -fno-sanitize=all -Wl,-z,now)
  add_library(held_load SHARED ${CMAKE_CURRENT_LIST_DIR}/held_load.h ${CMAKE_CURRENT_LIST_DIR}/held_load.cpp)
  set_target_properties(held_load PROPERTIES AUTOMOC OFF)
  target_include_directories(held_load PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(held_load PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(held_load PRIVATE TARNEL_HELD_LOAD_OBJECT="$<TARGET_FILE:held_load_object>")
  add_dependencies(held_load held_load_object)
endif()
