# The program users start: the main window that composes the panels.
add_executable(tarnel
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window.h
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp)
target_include_directories(tarnel PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(tarnel PRIVATE conventions Qt6::Widgets)
