# Random scenes drawn by the canvas's own paths and by the engine
# (TARNEL_CANVAS_SOAK=n draws n times as many).
tarnel_test(test_canvas_random_scenes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_canvas_random_scenes.cpp
  LINKS canvas Qt6::Gui)
