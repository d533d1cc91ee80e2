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

# The readers of the tool's inputs, each on its own, since the tool's other parts need packages that fuzz
# builds leave out: the capture reader (tools/core/capture/pcap_reader.cpp, libpcap underneath) and the
# packed recording reader (tools/core/capture/packed_recording.cpp, zstd underneath).
function(tarnek_reader_fuzz_sources exe fuzz_source reader_source header library)
  string(TOUPPER ${library} name)
  find_path(TARNEK_${name}_INCLUDE_DIR ${header} REQUIRED)
  find_library(TARNEK_${name}_LIBRARY ${library} REQUIRED)
  target_sources(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/${fuzz_source} ${PROJECT_SOURCE_DIR}/fuzz/digest.cpp
                 ${PROJECT_SOURCE_DIR}/tools/core/capture/${reader_source})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_include_directories(${exe} SYSTEM PRIVATE ${TARNEK_${name}_INCLUDE_DIR})
  target_link_libraries(${exe} PRIVATE ${TARNEK_${name}_LIBRARY})
  target_compile_options(${exe} PRIVATE ${TARNEK_WARNINGS})
endfunction()
function(tarnek_capture_fuzz_sources exe)
  tarnek_reader_fuzz_sources(${exe} capture_fuzz.cpp pcap_reader.cpp pcap/pcap.h pcap)
endfunction()
function(tarnek_packed_recording_fuzz_sources exe)
  tarnek_reader_fuzz_sources(${exe} packed_recording_fuzz.cpp packed_recording.cpp zstd.h zstd)
endfunction()
