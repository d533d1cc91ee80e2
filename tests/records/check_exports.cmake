# Compares the dynamic symbols that tarnek_driver.so defines with the functions its header declares.
include(${CMAKE_CURRENT_LIST_DIR}/exports.cmake)
tarnek_exported_symbols(${LIBRARY} exported)
file(READ ${HEADER} header)
string(REGEX MATCHALL "TARNEK_API [^;(]*[ *]([A-Za-z_0-9]+)\\(" decls "${header}")
set(declared "")
foreach(d ${decls})
  string(REGEX REPLACE ".*[ *]([A-Za-z_0-9]+)\\($" "\\1" name "${d}")
  list(APPEND declared ${name})
endforeach()
list(SORT declared)
tarnek_require_same_lists("exported functions" "the header" "${declared}" "the library" "${exported}"
                          "Every function the header declares is exported, and only those.")
