# Runs the tool on bad inputs: each must exit non-zero with its message on standard error, and no crash.
set(tmp ${WORK}/bad_inputs)
file(MAKE_DIRECTORY ${tmp})
file(WRITE ${tmp}/malformed.json "{\"process\": 1, \"arguments\": {\"config\": {\"algo_generation\": 3,}}}")
file(WRITE ${tmp}/out_of_range.json "{\"process\": 1, \"arguments\": {\"config\": {\"algo_generation\": 300}}}")
file(WRITE ${tmp}/unknown_field.json "{\"process\": 3, \"arguments\": {\"histogram\": {\"bins\": [1]}}}")
file(WRITE ${tmp}/unknown_process.json "{\"process\": 7, \"arguments\": {}}")
file(WRITE ${tmp}/wrong_count.json "{\"process\": 3, \"arguments\": {\"histogram\": {\"bin_data\": [1, 2]}}}")
file(WRITE ${tmp}/truncated.hex "98010000000000000000000000000000000100000000000088010000")
file(READ ${FIXTURES}/hist_process_request.hex request)
string(REGEX REPLACE "[\n\r ]" "" request "${request}")
string(SUBSTRING "${request}" 0 400 cut)
file(WRITE ${tmp}/cut_request.hex "${cut}")

# name | expected message (regular expression) | arguments
set(cases
  "malformed_json|malformed.json: malformed JSON: .*line 1, column|process,${tmp}/malformed.json"
  "out_of_range|arguments.config.algo_generation: 300 is out of range \\(u8, 0 to 255\\)|process,${tmp}/out_of_range.json"
  "unknown_field|arguments.histogram: TARNEK_histogram_bin_data has no field 'bins'|process,${tmp}/unknown_field.json"
  "unknown_process|process 7 is not a known process|process,${tmp}/unknown_process.json"
  "wrong_count|arguments.histogram.bin_data: expected 24 values, got 2|process,${tmp}/wrong_count.json"
  "truncated_frame|truncated datagram: 28 bytes, but the netlink header and ipp_header needs 32|decode,${tmp}/truncated.hex"
  "truncated_record|truncated datagram: slot [0-9] \\([a-z_]+\\) puts a|decode,${tmp}/cut_request.hex"
  "not_hex|--hex: 'z' is not a hex digit|decode,--hex,0011zz"
  "missing_file|cannot open ${tmp}/absent.json|process,${tmp}/absent.json"
  "unknown_scene|unknown scene 'moon'|demo,--scenes,moon"
  "bad_target|--target 12x: distance '12x' is not a number|scene,--target,12x"
  "bad_library|cannot load ${tmp}/absent.so|--library,${tmp}/absent.so,scene"
  "unknown_template|--template: process 9 is not a known process|process,--template,9")

set(failed "")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 expected)
  list(SUBLIST parts 2 -1 args)
  string(REPLACE "," ";" args "${args}")
  execute_process(COMMAND ${TOOL} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT rc MATCHES "^[0-9]+$")
    list(APPEND failed "${name}: exit '${rc}' (want a plain non-zero exit)")
  elseif(NOT err MATCHES "${expected}")
    list(APPEND failed "${name}: message '${err}' does not match '${expected}'")
  else()
    string(REGEX MATCHALL "\n" lines "${err}")
    list(LENGTH lines count)
    if(NOT count EQUAL 1)
      list(APPEND failed "${name}: ${count} lines on standard error, want one: '${err}'")
    endif()
  endif()
endforeach()
if(failed)
  string(REPLACE ";" "\n" failed "${failed}")
  message(FATAL_ERROR "bad inputs:\n${failed}")
endif()
