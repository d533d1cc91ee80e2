# One check of the device build, by STEP:
#   sources     BUILD.gn, generated into OUT (scripts/gn-build.sh --gen-only), lists the sources of the
#               file EXPECTED (the CMake build's), no more, no fewer
# and of the library that scripts/gn-build.sh built in OUT:
#   exports     OUT/tarnek_driver.so defines exactly the dynamic symbols of REFERENCE
#   c_consumer  tests/install/consumer/main.c compiles against it and runs
include(${SOURCE_DIR}/tests/records/exports.cmake)
set(library ${OUT}/tarnek_driver.so)

if(STEP STREQUAL "sources")
  tarnek_run(out "gn desc failed" ${GN} desc --root=${OUT}/tree ${OUT} //tarnek_driver:tarnek_driver sources)
  tarnek_sorted_matches(gn_sources "${out}" "//tarnek_driver/[^\n]+\\.(cpp|cc|c)" "^//tarnek_driver/")
  file(STRINGS ${EXPECTED} cmake_sources)
  tarnek_require_same_lists("library sources" "the CMake build" "${cmake_sources}" "BUILD.gn" "${gn_sources}"
                            "BUILD.gn lists the sources by hand: bring its list in line with the CMake build's.")
elseif(STEP STREQUAL "exports")
  tarnek_exported_symbols(${library} gn_exports)
  tarnek_exported_symbols(${REFERENCE} cmake_exports)
  tarnek_require_same_lists("exported symbols" "the CMake build's library" "${cmake_exports}"
                            "the GN build's library" "${gn_exports}" "Both link with include/tarnek_driver.map.")
elseif(STEP STREQUAL "c_consumer")
  set(exe ${OUT}/c_consumer)
  tarnek_run(out "the C consumer does not build against ${library}" ${C_COMPILER} -std=c11 -Wall -Wextra -Werror
             -I${SOURCE_DIR}/include ${SOURCE_DIR}/tests/install/consumer/main.c ${library} -Wl,-rpath,${OUT} -o ${exe})
  tarnek_run(out "the C consumer failed on ${library}" ${exe})
  message(STATUS "the C consumer runs on ${library}")
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
