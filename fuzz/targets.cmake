# The fuzz targets: one per family of exported processing functions, each in fuzz/<name>_fuzz.cpp and
# linked against the static library. Shared by the libFuzzer build and the corpus replay tests.
set(TARNEK_FUZZ_PROCESSING_TARGETS
  arithmetic
  calibration
  dmax
  gen2
  gen34
  xtalk_driver)

# Registers a target's sources and libraries on an executable (libFuzzer or replay main).
function(tarnek_fuzz_target_sources exe name)
  target_sources(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp ${PROJECT_SOURCE_DIR}/fuzz/digest.cpp)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${exe} PRIVATE tarnek_static)
  target_compile_options(${exe} PRIVATE ${TARNEK_WARNINGS})
endfunction()

# The capture reader of the tool (tools/core/capture/pcap_reader.cpp, libpcap underneath), on its own: the tool's
# other parts need packages that fuzz builds leave out.
function(tarnek_capture_fuzz_sources exe)
  find_path(TARNEK_PCAP_INCLUDE_DIR pcap/pcap.h REQUIRED)
  find_library(TARNEK_PCAP_LIBRARY pcap REQUIRED)
  target_sources(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/capture_fuzz.cpp ${PROJECT_SOURCE_DIR}/fuzz/digest.cpp
                 ${PROJECT_SOURCE_DIR}/tools/core/capture/pcap_reader.cpp)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_include_directories(${exe} SYSTEM PRIVATE ${TARNEK_PCAP_INCLUDE_DIR})
  target_link_libraries(${exe} PRIVATE ${TARNEK_PCAP_LIBRARY})
  target_compile_options(${exe} PRIVATE ${TARNEK_WARNINGS})
endfunction()
