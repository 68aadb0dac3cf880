# The training panel.
tarnel_library(learning_panel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/learning_panel.h ${CMAKE_CURRENT_LIST_DIR}/learning_panel.cpp
  LINKS path_chooser config_defaults init_model Qt6::Widgets)
