# Helpers of the checks written as CMake scripts: a command run or failed, sorted matches of a pattern,
# the exported symbols of a library, and two lists required to be the same.

# tarnek_run(OUT FAILURE COMMAND...): runs the command and puts its standard output in OUT; when it fails,
# a fatal error FAILURE with everything the command printed.
function(tarnek_run out failure)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${failure}:\n${stdout}\n${stderr}")
  endif()
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

# tarnek_sorted_matches(OUT TEXT PATTERN PREFIX): every match of PATTERN in TEXT with PREFIX (a pattern)
# taken off its start, sorted.
function(tarnek_sorted_matches out text pattern prefix)
  string(REGEX MATCHALL "${pattern}" found "${text}")
  list(TRANSFORM found REPLACE "${prefix}" "")
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tarnek_exported_symbols(LIBRARY OUT): the sorted names of the dynamic symbols that LIBRARY defines.
function(tarnek_exported_symbols library out)
  tarnek_run(nm_out "nm failed on ${library}" nm -D --defined-only ${library})
  tarnek_sorted_matches(names "${nm_out}" "[0-9a-fA-F]+ [A-Za-z] [^\n]+" "^[0-9a-fA-F]+ [A-Za-z] ")
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# tarnek_require_same_lists(WHAT LEFT_NAME LEFT RIGHT_NAME RIGHT ADVICE): fails with the entries of one
# list that the other lacks, in both directions, and the advice; else says how many there are.
function(tarnek_require_same_lists what left_name left right_name right advice)
  set(only_left ${left})
  set(only_right ${right})
  if(right)
    list(REMOVE_ITEM only_left ${right})
  endif()
  if(left)
    list(REMOVE_ITEM only_right ${left})
  endif()
  if(only_left OR only_right)
    string(REPLACE ";" "\n  " only_left "${only_left}")
    string(REPLACE ";" "\n  " only_right "${only_right}")
    message(FATAL_ERROR "${what} differ.\nOnly in ${left_name}:\n  ${only_left}\n"
                        "Only in ${right_name}:\n  ${only_right}\n${advice}")
  endif()
  list(LENGTH left n)
  message(STATUS "${n} ${what}, the same in ${left_name} and ${right_name}")
endfunction()
