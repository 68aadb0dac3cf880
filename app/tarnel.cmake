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
  ${CMAKE_CURRENT_LIST_DIR}/workbench_pages.h
  ${CMAKE_CURRENT_LIST_DIR}/workbench_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/abr_workbench.h
  ${CMAKE_CURRENT_LIST_DIR}/abr_workbench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outline_wiring.h
  ${CMAKE_CURRENT_LIST_DIR}/outline_wiring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adjust_wiring.h
  ${CMAKE_CURRENT_LIST_DIR}/adjust_wiring.cpp)
target_include_directories(tarnel_shell PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tarnel_shell PUBLIC conventions canvas save load markup_intake cochlea piece image_reader intake_panel
  trace_scope trace_reader vault_reader trace_bank crest_scan corlev_cutoff task_runner torch_tensor learning_panel config_defaults slide_outline
  tone_panel
  Qt6::Widgets)

add_executable(tarnel ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(tarnel PRIVATE tarnel_shell)
