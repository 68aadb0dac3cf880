# Records what the build made of a plugin beside it, "<file>.check": its size
# in bytes and its SHA-256, which the program checks before it loads the
# plugin (a copy cut short would fault inside the system's loader).
#   cmake -DPLUGIN=<file> -P RecordPlugin.cmake
file(SIZE "${PLUGIN}" size)
file(SHA256 "${PLUGIN}" sum)
file(WRITE "${PLUGIN}.check.part" "${size} ${sum}\n")
file(RENAME "${PLUGIN}.check.part" "${PLUGIN}.check")
