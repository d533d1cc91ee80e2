# Runs the example host on LIBRARY with the kernel player (preloaded from PRELOAD, a colon-separated
# list, or linked into HOST) and checks that it served the request and stopped cleanly: exit status 0,
# the player's verdict, and the service's start and release in the log, each line beginning with
# LOG_PREFIX.
if(PRELOAD)
  set(ENV{LD_PRELOAD} "${PRELOAD}")
endif()
execute_process(COMMAND ${HOST} ${LIBRARY} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                TIMEOUT 60)
unset(ENV{LD_PRELOAD})
message(STATUS "${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the host exited with ${rc}")
endif()
foreach(line
    "kernel player: ambient DMAX reply ok"
    "kernel player: the host served the request and stopped the service"
    "tarnek_host: signal 15, stopping the service"
    "${LOG_PREFIX} TARNEK_DRVIER tarnek_daemon_init<[0-9]+>: daemon INIT success"
    "${LOG_PREFIX} TARNEK_DRVIER tarnek_daemon_run_internal<[0-9]+>: got exit message. exit..."
    "${LOG_PREFIX} TARNEK_DRVIER tarnek_daemon_deinit<[0-9]+>: free nlh_msg_snd")
  if(NOT err MATCHES "${line}")
    message(FATAL_ERROR "missing from the host's output: ${line}")
  endif()
endforeach()
