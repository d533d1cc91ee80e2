# The fuzz targets: one per family of exported processing functions, each in fuzz/<name>_fuzz.cpp and
# linked against the static library. Shared by the libFuzzer build and the corpus replay tests.
set(TARNEK_FUZZ_PROCESSING_TARGETS
  arithmetic
  dmax)

# Registers a target's sources and libraries on an executable (libFuzzer or replay main).
function(tarnek_fuzz_target_sources exe name)
  target_sources(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${exe} PRIVATE tarnek_static)
  target_compile_options(${exe} PRIVATE ${TARNEK_WARNINGS})
endfunction()
