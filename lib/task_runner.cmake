# Runs one task on a thread-pool thread and reports by queued signals; a
# pool's threads made ahead of the work.
tarnel_library(task_runner
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/task_runner.h
    ${CMAKE_CURRENT_LIST_DIR}/pool_threads.h
    ${CMAKE_CURRENT_LIST_DIR}/task_runner.cpp
  LINKS Qt6::Core)
