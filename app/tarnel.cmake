# The application shell: the main window that composes the panels and wires
# their signals (a static library, so the shell tests build on the same code),
# and the program users start. Every app/ source but main.cpp belongs to it.
file(GLOB _shell_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.h ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(REMOVE_ITEM _shell_sources ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
list(SORT _shell_sources)
add_library(tarnel_shell STATIC ${_shell_sources})
target_include_directories(tarnel_shell PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tarnel_shell PUBLIC conventions Qt6::Widgets)
# The annotation workbench: canvas, files, images and their panels.
target_link_libraries(tarnel_shell PUBLIC canvas save load markup_intake cochlea piece cell image_reader analyze
  intake_panel slide_outline tone_panel palette_panel overlay_panel inference_panel plain_text
  markup_panel cell_card slide_card status_strip roi image_array launch_banner)
# The ABR and training workbenches.
target_link_libraries(tarnel_shell PUBLIC trace_scope trace_reader vault_reader vault_process crest_scan corlev_cutoff
  task_runner learning_panel config_defaults)
# The detector, the ABR store and the training back end need the tensor
# library: they are reached through the plugin tarnel_tensors
# (app/tensor_plugin/), opened at their first use, never linked.
target_link_libraries(tarnel_shell PUBLIC ${CMAKE_DL_LIBS})
# The window's frame on X11, as the window manager drew it (app/window_frame_x11.cpp).
target_link_libraries(tarnel_shell PRIVATE PkgConfig::XCB)

add_executable(tarnel ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(tarnel PRIVATE tarnel_shell)
