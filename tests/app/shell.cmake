tarnel_test(test_shell
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_shell.cpp
    ${PROJECT_SOURCE_DIR}/tests/utils/image_fixtures.cpp
    ${PROJECT_SOURCE_DIR}/app/main_window.h
    ${PROJECT_SOURCE_DIR}/app/main_window.cpp
    ${PROJECT_SOURCE_DIR}/app/image_actions.h
    ${PROJECT_SOURCE_DIR}/app/image_actions.cpp
    ${PROJECT_SOURCE_DIR}/app/canvas_actions.h
    ${PROJECT_SOURCE_DIR}/app/canvas_actions.cpp
  LINKS canvas cochlea piece image_reader PkgConfig::TIFF Qt6::Widgets)
