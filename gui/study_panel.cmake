# An empty module: it defines nothing and links against nothing of its own.
tarnel_library(study_panel SOURCES ${CMAKE_CURRENT_LIST_DIR}/study_panel.cpp)
