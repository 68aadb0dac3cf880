# The shell's File menu, built from the shell's own source.
tarnel_test(test_file_actions
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_file_actions.cpp
    ${PROJECT_SOURCE_DIR}/app/file_actions.h
    ${PROJECT_SOURCE_DIR}/app/file_actions.cpp
    ${PROJECT_SOURCE_DIR}/app/background_open.h
    ${PROJECT_SOURCE_DIR}/app/background_open.cpp
    ${PROJECT_SOURCE_DIR}/app/user_text.cpp
    ${PROJECT_SOURCE_DIR}/app/last_folder.cpp
  LINKS save load markup_intake cochlea piece cell task_runner plain_text Qt6::Widgets)
