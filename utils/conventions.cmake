# Header-only conventions every library shares: error kinds, text forms of
# values, the insertion-ordered id map and the guard for Qt handlers.
add_library(conventions INTERFACE)
target_include_directories(conventions INTERFACE ${PROJECT_SOURCE_DIR})
