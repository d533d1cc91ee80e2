# One check of the device build, by STEP:
#   sources     BUILD.gn, generated into OUT (scripts/gn-build.sh --gen-only), lists the sources of the
#               file EXPECTED (the CMake build's), no more, no fewer
# and of the library that scripts/gn-build.sh built in OUT:
#   exports     OUT/tarnek_driver.so defines exactly the dynamic symbols of REFERENCE
#   c_consumer  tests/install/consumer/main.c compiles against it and runs
include(${SOURCE_DIR}/tests/records/exports.cmake)
set(library ${OUT}/tarnek_driver.so)

# Fails with the entries of one list that the other lacks, in both directions, and the advice.
function(require_same_lists what left_name left right_name right advice)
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

if(STEP STREQUAL "sources")
  execute_process(COMMAND ${GN} desc --root=${OUT}/tree ${OUT} //tarnek_driver:tarnek_driver sources
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gn desc failed:\n${out}\n${err}")
  endif()
  string(REGEX MATCHALL "//tarnek_driver/[^\n]+\\.(cpp|cc|c)" gn_sources "${out}")
  list(TRANSFORM gn_sources REPLACE "^//tarnek_driver/" "")
  list(SORT gn_sources)
  file(STRINGS ${EXPECTED} cmake_sources)
  require_same_lists("library sources" "the CMake build" "${cmake_sources}" "BUILD.gn" "${gn_sources}"
                     "BUILD.gn lists the sources by hand: bring its list in line with the CMake build's.")
elseif(STEP STREQUAL "exports")
  tarnek_exported_symbols(${library} gn_exports)
  tarnek_exported_symbols(${REFERENCE} cmake_exports)
  require_same_lists("exported symbols" "the CMake build's library" "${cmake_exports}"
                     "the GN build's library" "${gn_exports}" "Both link with include/tarnek_driver.map.")
elseif(STEP STREQUAL "c_consumer")
  set(exe ${OUT}/c_consumer)
  execute_process(COMMAND ${C_COMPILER} -std=c11 -Wall -Wextra -Werror -I${SOURCE_DIR}/include
                          ${SOURCE_DIR}/tests/install/consumer/main.c ${library} -Wl,-rpath,${OUT} -o ${exe}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the C consumer does not build against ${library}:\n${out}\n${err}")
  endif()
  execute_process(COMMAND ${exe} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the C consumer failed on ${library}:\n${out}\n${err}")
  endif()
  message(STATUS "the C consumer runs on ${library}")
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
