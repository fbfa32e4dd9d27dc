# The layering check against small trees of one file each: every include it
# must refuse, and the neighbours it must let through.
#
# Usage: cmake -DCHECK=<check_layering.cmake> -DWORK_DIR=<scratch folder> -P this file

# file | the include line | refused?
set(cases
    "commands/merge/a.cpp|#include \"host/embedded/engine.h\"|yes"
    "commands/a.h|#include \"store/xlsx_store.h\"|yes"
    "commands/a.cpp|#include \"cli/run.h\"|yes"
    "commands/a.cpp|#include \"host/com/dispatch.h\"|yes"
    "commands/a.cpp|  #  include <host/embedded/model.h>|yes"
    "print/a.cpp|#include \"host/embedded/engine.h\"|yes"
    "addin/a.cpp|#include \"host/embedded/embedded_host.h\"|yes"
    "addin/a.h|#include \"addin/com/connect_object.h\"|yes"
    "addin/a.cpp|#include \"cli/run.h\"|yes"
    "commands/a.cpp|#include \"addin/command_table.h\"|yes"
    "host/a.h|#include \"commands/merge_main.h\"|yes"
    "host/a.cpp|#include \"host/embedded/engine.h\"|yes"
    "host/a.cpp|#include \"value.h\"|yes"
    "commands/a.cpp|#include \"host/host.h\"|no"
    "commands/a.cpp|#include \"commands/merge/row_text.h\"|no"
    "commands/a.cpp|#include <vector>|no"
    "addin/a.cpp|#include \"commands/merge_main.h\"|no"
    "addin/com/a.cpp|#include \"host/com/dispatch.h\"|no"
    "host/a.cpp|#include \"host/value.h\"|no"
    "host/a.cpp|#include <windows.h>|no"
    "host/embedded/a.cpp|#include \"host/embedded/model.h\"|no"
    "host/com/a.cpp|#include \"host/com/com_support.h\"|no"
    "cli/a.cpp|#include \"host/embedded/engine.h\"|no"
    "commands/a.txt|#include \"host/embedded/engine.h\"|no")

set(wrong "")
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  list(GET fields 2 refused)
  math(EXPR n "${n} + 1")
  set(tree ${WORK_DIR}/case${n})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/${file} "// a source\n${line}\nint x = 0;\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(refused STREQUAL "yes")
    if(status EQUAL 0)
      string(APPEND wrong "  ${file} with '${line}': let through\n")
    elseif(NOT out MATCHES "${file} includes")
      string(APPEND wrong "  ${file} with '${line}': refused without naming it:\n${out}\n")
    endif()
  elseif(NOT status EQUAL 0)
    string(APPEND wrong "  ${file} with '${line}': refused:\n${out}\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})

if(wrong)
  message(FATAL_ERROR "The layering check is wrong on:\n${wrong}")
endif()
