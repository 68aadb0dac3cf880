tarnel_library(desk_memo
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui_state.h ${CMAKE_CURRENT_LIST_DIR}/gui_state.cpp)
