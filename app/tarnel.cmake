# The application shell: the main window that composes the panels and wires
# their signals (a static library, so the shell tests build on the same code),
# and the program users start.
add_library(tarnel_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/main_window.h
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_actions.h
  ${CMAKE_CURRENT_LIST_DIR}/file_actions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_actions.h
  ${CMAKE_CURRENT_LIST_DIR}/image_actions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_wiring.h
  ${CMAKE_CURRENT_LIST_DIR}/import_wiring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas_actions.h
  ${CMAKE_CURRENT_LIST_DIR}/canvas_actions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/detector_actions.h
  ${CMAKE_CURRENT_LIST_DIR}/detector_actions.cpp)
target_include_directories(tarnel_shell PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tarnel_shell PUBLIC conventions detector task_runner analyze canvas save load markup_intake cochlea piece image_reader intake_panel
  Qt6::Widgets)

add_executable(tarnel ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(tarnel PRIVATE tarnel_shell)
