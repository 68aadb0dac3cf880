# The training panel. The model back end is given to it (the shell gives the
# one its tensor plugin holds), so the panel links no tensor library.
tarnel_library(learning_panel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/learning_panel.h ${CMAKE_CURRENT_LIST_DIR}/learning_panel.cpp
  LINKS path_chooser plain_text config_defaults task_runner Qt6::Widgets)
