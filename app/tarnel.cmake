# The program users start: the main window that composes the panels.
add_executable(tarnel
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window.h
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_actions.h
  ${CMAKE_CURRENT_LIST_DIR}/file_actions.cpp)
target_include_directories(tarnel PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(tarnel PRIVATE conventions save load markup_intake cochlea piece Qt6::Widgets)
