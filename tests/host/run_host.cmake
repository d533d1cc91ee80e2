# Runs the example host (HOST, its words separated by "|") on LIBRARY and checks its exit status and its output, whose service lines begin
# with LOG_PREFIX. By EXPECT:
#   served (default)  with the kernel player (preloaded from PRELOAD, a colon-separated list, or linked
#                     into HOST): the player's verdict, the service's start and release, status 0
#   no_kernel_driver  without the double: init fails at the socket, deinit still runs, status 1
string(REPLACE "|" ";" HOST "${HOST}")
if(PRELOAD)
  set(ENV{LD_PRELOAD} "${PRELOAD}")
endif()
execute_process(COMMAND ${HOST} ${LIBRARY} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                TIMEOUT 60)
unset(ENV{LD_PRELOAD})
message(STATUS "${err}")
if(EXPECT STREQUAL "no_kernel_driver")
  set(status 1)
  set(lines
    "${LOG_PREFIX} TARNEK_DRVIER tarnek_daemon_init<[0-9]+>: fail to open netlink socket to 38"
    "tarnek_host: tarnek_daemon_init returned -1"
    "${LOG_PREFIX} TARNEK_DRVIER tarnek_daemon_deinit<[0-9]+>: Daemon_deinit rc = 0")
else()
  set(status 0)
  set(lines
    "kernel player: ambient DMAX reply ok"
    "kernel player: the host served the request and stopped the service"
    "tarnek_host: signal 15, stopping the service"
    "${LOG_PREFIX} TARNEK_DRVIER tarnek_daemon_init<[0-9]+>: daemon INIT success"
    "${LOG_PREFIX} TARNEK_DRVIER tarnek_daemon_run_internal<[0-9]+>: exit running[.][.][.]"
    "${LOG_PREFIX} TARNEK_DRVIER tarnek_daemon_deinit<[0-9]+>: free nlh_msg_snd")
endif()
if(NOT rc STREQUAL "${status}")
  message(FATAL_ERROR "the host exited with ${rc}, not ${status}")
endif()
foreach(line ${lines})
  if(NOT err MATCHES "${line}")
    message(FATAL_ERROR "missing from the host's output: ${line}")
  endif()
endforeach()
