# Runs the tool on bad inputs: each must exit with its status (1 bad input, 2 a wrong command line; replay
# 2 for both) and say so in one line "tarnek: error: ..." on standard error, never crash. The binary cases
# of captures (bad headers, huge frames) are in captures.py.
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
set(tmp ${WORK}/bad_inputs)
file(REMOVE_RECURSE ${tmp})
file(MAKE_DIRECTORY ${tmp})
file(WRITE ${tmp}/malformed.json "{\"process\": 1, \"arguments\": {\"config\": {\"algo_generation\": 3,}}}")
file(WRITE ${tmp}/out_of_range.json "{\"process\": 1, \"arguments\": {\"config\": {\"algo_generation\": 300}}}")
file(WRITE ${tmp}/unknown_field.json "{\"process\": 3, \"arguments\": {\"histogram\": {\"bins\": [1]}}}")
file(WRITE ${tmp}/unknown_process.json "{\"process\": 7, \"arguments\": {}}")
file(WRITE ${tmp}/wrong_count.json "{\"process\": 3, \"arguments\": {\"histogram\": {\"bin_data\": [1, 2]}}}")
file(WRITE ${tmp}/no_generation.json "{\"process\": 1, \"arguments\": {\"config\": {\"algo_generation\": 7}}}")
file(WRITE ${tmp}/truncated.hex "98010000000000000000000000000000000100000000000088010000")
file(WRITE ${tmp}/not_a_recording.jsonl "{\"seq\": 0}\n")
string(REPEAT "0123456789" 2000 long)
file(WRITE ${tmp}/long.bin "${long}")
file(READ ${FIXTURES}/hist_process_request.hex request)
string(REGEX REPLACE "[\n\r ]" "" request "${request}")
string(SUBSTRING "${request}" 0 400 cut)
file(WRITE ${tmp}/cut_request.hex "${cut}")
file(COPY_FILE ${FIXTURES}/process1_two_targets.json ${tmp}/request.json)
file(MAKE_DIRECTORY ${tmp}/sub)
string(ASCII 1 2 3 200 201 255 27 7 binary)
file(WRITE ${tmp}/random.bin "${binary}${binary}${binary}")
# A recording, a capture and a request datagram's bytes of the tool's own.
execute_process(COMMAND ${TOOL} demo --scenes near --frames 1 --generation 3 --record ${tmp}/run.jsonl
                --capture ${tmp}/run.pcap RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${TOOL} encode ${tmp}/request.json -o ${tmp}/request.bin RESULT_VARIABLE rc2)
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "could not make the inputs of the bad cases (${rc}, ${rc2})")
endif()
# A full device of the test's own where it may make one (an output that wrongly replaced /dev/full as
# root would destroy the machine's).
set(full ${tmp}/full)
execute_process(COMMAND mknod -m 666 ${full} c 1 7 RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
if(NOT made EQUAL 0)
  set(full /dev/full)
endif()

# name | exit status | expected message (regular expression) | arguments
set(cases
  "malformed_json|1|malformed.json: malformed JSON: .*line 1, column|process,${tmp}/malformed.json"
  "out_of_range|1|arguments.config.algo_generation: 300 is out of range \\(u8, 0 to 255\\)|process,${tmp}/out_of_range.json"
  "unknown_field|1|arguments.histogram: TARNEK_histogram_bin_data has no field 'bins'|process,${tmp}/unknown_field.json"
  "unknown_process|1|process 7 is not a known process|process,${tmp}/unknown_process.json"
  "wrong_count|1|arguments.histogram.bin_data: expected 24 values, got 2|process,${tmp}/wrong_count.json"
  "library_status|1|TARNEK_hist_process_data returned -4 \\(no known algorithm generation\\)|process,--format,json,${tmp}/no_generation.json"
  "truncated_frame|1|truncated datagram: 28 bytes, but the netlink header and ipp_header needs 32|decode,${tmp}/truncated.hex"
  "truncated_record|1|truncated datagram: slot [0-9] \\([a-z_]+\\) puts a|decode,${tmp}/cut_request.hex"
  "not_hex|1|--hex: 'z' is not a hex digit|decode,--hex,0011zz"
  "decode_directory|1|${tmp} is a directory, not a datagram file|decode,${tmp}"
  "decode_device|1|/dev/zero is a device, not a datagram file|decode,/dev/zero"
  "decode_too_long|1|long.bin is 20000 bytes long. a datagram is at most 4112 bytes, or 16384 characters of hex|decode,${tmp}/long.bin"
  "missing_file|1|cannot open ${tmp}/absent.json: No such file or directory|process,${tmp}/absent.json"
  "report_directory|1|${tmp} is a directory, not a recording|report,${tmp}"
  "report_not_recording|1|not_a_recording.jsonl line 1: not a line of `tarnek demo --record`|report,${tmp}/not_a_recording.jsonl"
  "bad_library|1|cannot load ${tmp}/absent.so|--library,${tmp}/absent.so,scene"
  "unknown_subcommand|2|unknown subcommand 'frobnicate' of tarnek \\(subcommands: demo, scene, process, decode, encode, plot, report, replay, export, explain, compare, characterise\\)|frobnicate"
  "no_subcommand|2|name a subcommand of tarnek plot \\(subcommands: histogram, sweep|plot"
  "unknown_picture|2|unknown subcommand 'pie' of tarnek plot|plot,pie"
  "unknown_option|2|the following argument was not expected: --nope|scene,--nope"
  "missing_value|2|--frames: expected 1 value \\(see --help\\)|demo,--frames"
  "frames_not_a_number|2|--frames: 'abc' is not a whole number \\(1 to 10000000\\)|demo,--frames,abc"
  "frames_zero|2|--frames: 0 is out of range \\(1 to 10000000\\)|demo,--frames,0"
  "negative_seed|2|--seed: -1 is out of range \\(0 to 18446744073709551615\\)|demo,--seed,-1"
  "generation_5|2|--generation: 5 is out of range \\(2 to 4\\)|demo,--generation,3,5"
  "unknown_scene|2|unknown scene 'moon' \\(scenes: near-to-far|demo,--scenes,moon"
  "pulse_width|2|--pulse-width: 70000 is out of range \\(1 to 65535\\)|scene,--pulse-width,70000"
  "pulse_wider_than_period|2|pulse width 500 is out of range \\(1 to 192 sixteenths of a bin: at most the 12-bin period\\)|scene,--pulse-width,500"
  "huge_ambient|2|--ambient: 1e12 is out of range \\(0 to 1000000 events per bin\\)|scene,--ambient,1e12"
  "negative_ambient|2|--ambient: -5 is out of range \\(0 to 1000000 events per bin\\)|scene,--ambient,-5"
  "counts_overflow|2|the scene puts a mean of [0-9]+ events into bin [0-9]+ of the period, out of range \\(0 to 1000000 events per bin\\)|scene,--target,100:100,--signal-scale,1e9"
  "target_zero|2|--target 0: distance 0 is out of range \\(more than 0 and at most 30000 mm\\)|scene,--target,0"
  "bad_target|2|--target 12x: distance '12x' is not a number|scene,--target,12x"
  "reflectance|2|--target 1000:200: reflectance 200 is out of range \\(0 to 100 %\\)|scene,--target,1000:200"
  "vcsel_period|2|--vcsel-period: 300 is out of range \\(0 to 126\\)|scene,--vcsel-period,300"
  "scene_as|2|--as: 'picture' is not one of histogram, request, datagram|scene,--as,picture"
  "scale|2|--scale: 'cubic' is not one of linear, ambient, log|plot,histogram,--scale,cubic"
  "sweep_order|2|plot sweep: --to 100 is nearer than --from 500|plot,sweep,--from,500,--to,100"
  "sweep_step|2|--step: 0 is out of range \\(more than 0 and at most 30000 mm\\)|plot,sweep,--step,0"
  "decode_nothing|2|decode: give either a datagram FILE or --hex DIGITS|decode"
  "process_nothing|2|process: give a request FILE|process"
  "unknown_template|2|--template: 9 is out of range \\(1 to 4\\)|process,--template,9"
  # replay: 1 says that a reply differs, so its input errors, like its usage errors, exit 2.
  "replay_nothing|2|capture is required|replay"
  "replay_not_capture|2|not_a_recording.jsonl: not a capture \\(pcap or pcapng\\) nor a recording|replay,${tmp}/not_a_recording.jsonl"
  "replay_directory|2|${tmp} is a directory, not a capture or recording|replay,${tmp}"
  "replay_device|2|/dev/zero is a device, not a capture or recording|replay,/dev/zero"
  "replay_missing|2|cannot open ${tmp}/absent.pcap: No such file or directory|replay,${tmp}/absent.pcap"
  "replay_max_differences|2|--max-differences: 'many' is not a whole number \\(0 to 18446744073709551615\\)|replay,${tmp}/absent.pcap,--max-differences,many"
  "process_directory|1|${tmp} is a directory, not a request file, capture or recording|process,${tmp}"
  "explain_no_frame|2|explain: .*run.jsonl holds many frames: name one with --frame N \\(as the report numbers them\\)|explain,${tmp}/run.jsonl"
  "explain_frame_beyond|1|run.jsonl has 1 histogram-processing frame, no frame 9|explain,${tmp}/run.jsonl,--frame,9"
  "explain_capture_frame|1|run.pcap: no histogram-processing request in capture frame 1|explain,${tmp}/run.pcap,--capture-frame,1"
  "explain_capture_frame_of_recording|2|explain: --capture-frame names a frame of a capture. .*run.jsonl is a recording|explain,${tmp}/run.jsonl,--capture-frame,3"
  "explain_binary|1|random.bin holds binary data, not a request, histogram, recording or capture|explain,${tmp}/random.bin"
  # Options that would be left unused are refused.
  "explain_frame_of_request|2|explain: --frame and --capture-frame pick a frame of a recording or capture. .*request.json holds one request|explain,${tmp}/request.json,--frame,1"
  "explain_generation_of_request|2|explain: --generation is for a histogram file. .*request.json holds one request|explain,${tmp}/request.json,--generation,2"
  "process_file_and_template|2|process: give a request FILE or --template N, not both|process,${tmp}/request.json,--template,1"
  "sweep_target|2|plot sweep: --target is not used: the sweep moves one target from --from to --to|plot,sweep,--target,1000"
  "histogram_file_generation|2|plot histogram: --generation is for a scene or a histogram file. .*request.json holds one request|plot,histogram,${tmp}/request.json,--generation,2"
  "histogram_file_scene|2|plot histogram: --ambient describes a scene to draw, but .*request.json brings its own histogram|plot,histogram,${tmp}/request.json,--ambient,5"
  "scene_histogram_generation|2|scene: --generation sets the configuration of a request. --as histogram writes the histogram alone|scene,--generation,2"
  "decode_capture_as|2|decode: --as reply applies to a single datagram. .*run.pcap holds a capture \\(pcap or pcapng\\), whose frames say their direction|decode,${tmp}/run.pcap,--as,reply"
  # A characterisation grid that cannot run is refused before any frame is ranged.
  "characterise_frames|2|--frames: 0 is out of range \\(1 to 100000\\)|characterise,--frames,0"
  "characterise_not_a_number|2|--distances: 'abc' is not a number nor FROM:TO:STEP|characterise,--distances,abc"
  "characterise_hex|2|--ambients: '0x10' is not a number nor FROM:TO:STEP|characterise,--ambients,0x10"
  "characterise_backwards|2|--distances: '6000:1000:250' is no range: FROM at most TO, STEP above 0|characterise,--distances,6000:1000:250"
  "characterise_zero_step|2|--distances: '1:2:0' is no range|characterise,--distances,1:2:0"
  "characterise_distance|2|characterise: distance: 0 is out of range \\(more than 0 and at most 30000 mm\\)|characterise,--distances,0"
  "characterise_reflectance|2|characterise: reflectance: 150 is out of range \\(more than 0 and at most 100 %\\)|characterise,--reflectances,150"
  "characterise_ambient|2|characterise: ambient: -5 is out of range \\(0 to 1000000 events per bin\\)|characterise,--ambients,-5"
  "characterise_twice|2|characterise: distances: a value is given twice|characterise,--distances,1000,2000,1000"
  "characterise_generation|2|--generations: 5 is out of range \\(2 to 4\\)|characterise,-g,5"
  "characterise_crosstalk|2|--crosstalk: 'maybe' is not one of off, on, both|characterise,--crosstalk,maybe"
  "characterise_threads|2|--threads: 0 is out of range \\(1 to 1024\\)|characterise,--threads,0"
  "characterise_too_many|2|characterise: more than 100000 cells. use fewer values on an axis|characterise,--distances,1:10000:1,--reflectances,1:100:1"
  "characterise_bright|2|characterise: the cell of 250 mm, 88 %, ambient 1000000: the scene puts a mean of [0-9]+ events into bin 0 of the period, out of range|characterise,--ambients,1000000,--distances,250,--reflectances,88,--frames,1,-g,3"
  "characterise_one_file|2|--frames-csv ${tmp}/C is the same file as --csv ${tmp}/C|characterise,--frames,1,--csv,${tmp}/C,--frames-csv,${tmp}/C"
  # Scenes that make no physical sense, numbers that are not decimal.
  "slow_oscillator|2|the scene's 12-bin period maps to ranges from 0 to 460345344 mm \\(oscillator frequency 1, one bin 38362112 mm\\), beyond the -32768 to 32767 mm a reported range can hold, so ranges would wrap: raise --oscillator-frequency to at least 14050|scene,--oscillator-frequency,1"
  "hex_distance|2|--target 0x10: distance '0x10' is not a number \\(more than 0 and at most 30000 mm\\)|scene,--target,0x10"
  "hex_ambient|2|--ambient: '0x10' is not a number \\(0 to 1000000 events per bin\\)|scene,--ambient,0x10"
  "unbounded_mean|2|the scene puts a mean of more than 1e\\+308 events into bin 0 of the period|scene,--target,1e-300"
  # A file of the wrong kind is named as what it is.
  "report_request|1|request.json holds one request \\(the JSON that `tarnek process` reads\\), not a recording or capture|report,${tmp}/request.json"
  "report_binary|1|random.bin holds binary data, not a recording or capture|report,${tmp}/random.bin"
  "encode_capture|1|run.pcap holds a capture \\(pcap or pcapng\\), not the JSON of one datagram: `tarnek decode .*run.pcap` gives its datagrams as JSON lines|encode,${tmp}/run.pcap"
  "encode_recording|1|run.jsonl holds a recording \\(the JSON lines of `tarnek demo --record`\\), not the JSON of one datagram|encode,${tmp}/run.jsonl"
  "encode_datagram|1|request.bin holds the bytes of one datagram, not the JSON of one datagram: it is a datagram already|encode,${tmp}/request.bin"
  "process_binary|1|random.bin holds binary data, not a request \\(JSON\\), capture or recording|process,${tmp}/random.bin"
  "process_datagram|1|request.bin holds the bytes of one datagram, not a request \\(JSON\\), capture or recording: `tarnek decode .*request.bin` gives its JSON|process,${tmp}/request.bin"
  "decode_request|1|request.json holds one request \\(the JSON that `tarnek process` reads\\), not a datagram \\(its bytes or hex\\), capture or recording: `tarnek encode .*request.json` gives its bytes|decode,${tmp}/request.json"
  "histogram_binary|1|random.bin holds binary data, not a request or histogram \\(JSON\\)|plot,histogram,${tmp}/random.bin"
  "series_binary|1|random.bin holds binary data, not a recording or capture|plot,series,${tmp}/random.bin"
  "series_request|1|request.json holds one request \\(the JSON that `tarnek process` reads\\), not a recording or capture|plot,series,${tmp}/request.json"
  "series_time_of_recording|1|run.jsonl carries no capture times \\(.*run.jsonl line [0-9]+\\): draw it against the frame number \\(--x frame\\)|plot,series,${tmp}/run.jsonl,--x,time"
  "series_field|2|--fields: 'phase' is not one of range, sigma, status, ambient, signal, dmax|plot,series,${tmp}/run.jsonl,--fields,range,phase"
  "series_generation|1|run.jsonl: no histogram-processing frame of generation 2|plot,series,${tmp}/run.jsonl,--generation,2"
  # Outputs are checked before anything is read or written.
  "report_own_input|2|-o ${tmp}/./run.jsonl is the same file as the input ${tmp}/run.jsonl: writing it would destroy what is read. name another file|report,${tmp}/run.jsonl,-o,${tmp}/./run.jsonl"
  "decode_own_input|2|-o ${tmp}/sub/../run.pcap is the same file as the input ${tmp}/run.pcap|decode,${tmp}/run.pcap,-o,${tmp}/sub/../run.pcap"
  "replay_own_capture|2|--capture ${tmp}/run.pcap is the same file as the input ${tmp}/run.pcap|replay,${tmp}/run.pcap,--capture,${tmp}/run.pcap"
  "replay_log_over_input|2|--service-log ${tmp}/run.pcap is the same file as the input|replay,${tmp}/run.pcap,--service-log=${tmp}/run.pcap"
  "record_and_capture|2|--capture ${tmp}/X is the same file as --record ${tmp}/X: both would be written into one file. name another file for one of them|demo,--record,${tmp}/X,--capture,${tmp}/X"
  "record_and_summary|2|--summary-json ${tmp}/./X is the same file as --record ${tmp}/X|demo,--record,${tmp}/X,--summary-json,${tmp}/./X"
  "capture_to_stdout|2|--capture - is standard output, which the command's own lines take already. name a file|demo,--capture,-"
  "summary_directory|1|${tmp} is a directory, not a file to write|demo,--summary-json,${tmp}"
  "output_folder_missing|1|cannot write ${tmp}/absent/two.json: No such file or directory|scene,-o,${tmp}/absent/two.json"
  "output_full|1|cannot write ${full}: No space left on device|report,${tmp}/run.jsonl,-o,${full}")
# Refused before the work: nothing on standard output, and no file made.
set(before_the_work report_own_input decode_own_input replay_own_capture replay_log_over_input record_and_capture
    record_and_summary capture_to_stdout summary_directory output_folder_missing process_file_and_template sweep_target
    scene_histogram_generation characterise_one_file characterise_too_many)
# No message shows a computed infinity or an undefined number, nor a control character.
set(control_characters "")
foreach(code RANGE 1 31)
  if(NOT code EQUAL 10)
    string(ASCII ${code} c)
    list(APPEND control_characters "${c}")
  endif()
endforeach()

set(failed "")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(LENGTH parts n)
  if(n LESS 4)
    message(FATAL_ERROR "bad case: ${case}")
  endif()
  list(GET parts 0 name)
  list(GET parts 1 status)
  list(GET parts 2 expected)
  list(SUBLIST parts 3 -1 args)
  string(REPLACE "," ";" args "${args}")
  execute_process(COMMAND ${TOOL} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL status)
    list(APPEND failed "${name}: exit '${rc}', want ${status} ('${err}')")
  elseif(NOT err MATCHES "^tarnek: error: ")
    list(APPEND failed "${name}: message '${err}' does not begin with 'tarnek: error: '")
  elseif(NOT err MATCHES "${expected}")
    list(APPEND failed "${name}: message '${err}' does not match '${expected}'")
  elseif(err MATCHES "(^|[^a-z])(inf|nan)([^a-z]|$)")
    list(APPEND failed "${name}: message '${err}' shows inf or nan")
  elseif(name IN_LIST before_the_work AND (NOT out STREQUAL "" OR EXISTS ${tmp}/X OR EXISTS ${tmp}/absent))
    list(APPEND failed "${name}: refused only after the work began: '${out}'")
  else()
    foreach(c IN LISTS control_characters)
      string(FIND "${err}" "${c}" at)
      if(NOT at EQUAL -1)
        list(APPEND failed "${name}: message '${err}' holds a control character")
        break()
      endif()
    endforeach()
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
