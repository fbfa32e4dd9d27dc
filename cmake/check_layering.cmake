# The layering of the tree, which one include root cannot enforce by itself:
#   - the seam (host/, not host/embedded/ or host/com/) includes only the seam;
#   - the commands (commands/, print/) and the add-in shell (addin/, not
#     addin/com/) include neither a host implementation (host/embedded/,
#     host/com/) nor the store, the system's printing (spool/), the command
#     line or the COM server (addin/com/),
#     so that every command runs on any host through the seam alone;
#   - the commands do not include the shell that calls them (addin/).
# Fails, naming every offending include, when one of them is broken.
#
# Usage: cmake -DSOURCE_DIR=<top of the tree> -P cmake/check_layering.cmake

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<top of the tree> -P check_layering.cmake")
endif()

set(project_folders "addin|cli|commands|host|print|spool|store")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES false
     ${SOURCE_DIR}/host/* ${SOURCE_DIR}/commands/* ${SOURCE_DIR}/print/* ${SOURCE_DIR}/addin/*)
list(FILTER sources INCLUDE REGEX "\\.(h|hpp|cpp|cc|inl)$")

set(violations "")
foreach(source IN LISTS sources)
  if(source MATCHES "^host/(embedded|com)/" OR source MATCHES "^addin/com/")
    continue()
  endif()
  if(source MATCHES "^host/")
    set(rule "the seam includes only host/")
    set(forbidden "")
  elseif(source MATCHES "^addin/")
    set(rule "the add-in shell reaches a host only through the seam")
    set(forbidden "^(host/embedded|host/com|store|spool|cli|addin/com)/")
  else()
    set(rule "a command reaches a host only through the seam, and knows no caller")
    set(forbidden "^(host/embedded|host/com|store|spool|cli|addin)/")
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]*)[\">].*$" "\\1\\2" found
                         "${line}")
    string(SUBSTRING "${found}" 0 1 quote)
    string(SUBSTRING "${found}" 1 -1 header)
    # A system header: <vector>, <windows.h>; one of ours only by its folder.
    if(quote STREQUAL "<" AND NOT header MATCHES "^(${project_folders})/")
      continue()
    endif()
    if(source MATCHES "^host/")
      set(broken FALSE)
      if(NOT header MATCHES "^host/[^/]+$")
        set(broken TRUE)
      endif()
    else()
      set(broken FALSE)
      if(header MATCHES "${forbidden}")
        set(broken TRUE)
      endif()
    endif()
    if(broken)
      string(APPEND violations "  ${source} includes ${header}: ${rule}\n")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that break the layering:\n${violations}")
endif()
