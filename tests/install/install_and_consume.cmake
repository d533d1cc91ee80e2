# One step of the installation tests, by STEP:
#   install                 cmake --install of every component into WORK_DIR/prefix
#   find_package_consumer   configure, build and run consumer/ against it with find_package
#   pkg_config_consumer     compile and run consumer/main.c with pkg-config --cflags --libs tarnek_driver
#   kernel_double_consumer  configure, build and run kernel_double_consumer/, which plays one request
#   kernel_double_pkg_config  the same program compiled with pkg-config --cflags --libs tarnek_kernel_double
#   host_example            the example host compiled as docs/host.md says and run on the installed
#                           library with the installed kernel double and kernel player preloaded
# Every step uses only the installed files (and the sources of the example and the consumers).
set(prefix ${WORK_DIR}/prefix)
macro(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
endmacro()

# Configures, builds and runs a CMake project against the installed package.
macro(build_and_run_project name)
  set(dir ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${dir})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/${name} -B ${dir} -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  run(${CMAKE_COMMAND} --build ${dir})
  run(${dir}/${name})
  message(STATUS "${out}")
endmacro()

# Compiles one C file against an installed package with the flags that pkg-config gives, and runs it.
macro(build_and_run_with_pkg_config package source)
  find_program(PKG_CONFIG pkg-config)
  if(NOT PKG_CONFIG)
    message(FATAL_ERROR "pkg-config is not installed: run scripts/install-deps.sh")
  endif()
  file(GLOB_RECURSE pc_files ${prefix}/*/${package}.pc)
  list(GET pc_files 0 pc_file)
  get_filename_component(pc_dir ${pc_file} DIRECTORY)
  # Only the scratch prefix is searched, so that an installation elsewhere cannot stand in for it.
  set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})
  unset(ENV{PKG_CONFIG_PATH})
  run(${PKG_CONFIG} --cflags --libs ${package})
  string(STRIP "${out}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${PKG_CONFIG} --variable=libdir ${package})
  string(STRIP "${out}" libdir)
  if(NOT IS_DIRECTORY ${libdir})
    message(FATAL_ERROR "pkg-config libdir ${libdir} is not the installed library folder")
  endif()
  set(exe ${WORK_DIR}/${package}_pkg_config_consumer)
  run(${C_COMPILER} -std=c11 -Wall -Wextra -Werror ${source} ${flags} -Wl,-rpath,${libdir} -o ${exe})
  run(${exe})
  message(STATUS "compiled with: ${flags}\n${out}")
endmacro()

# The installed library folder: where tarnek_driver.so went.
macro(find_installed_libdir)
  file(GLOB_RECURSE driver ${prefix}/*/tarnek_driver.so)
  list(GET driver 0 driver)
  get_filename_component(libdir ${driver} DIRECTORY)
endmacro()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${WORK_DIR})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component Unspecified)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component kernel_double)
  foreach(file include/tarnek/tarnek_driver.h include/tarnek/tarnek_kernel_double.h)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "${file} was not installed")
    endif()
  endforeach()
  foreach(pattern tarnek_driver.so libtarnek_kernel_double.so libtarnek_kernel_player.so tarnek_driver.pc
                  tarnek_kernel_double.pc tarnek_driverConfig.cmake tarnek_kernel_doubleTargets.cmake)
    file(GLOB_RECURSE found ${prefix}/*/${pattern})
    if(NOT found)
      message(FATAL_ERROR "${pattern} was not installed")
    endif()
  endforeach()
  if(IS_ABSOLUTE "${LUA_DIR}")
    message(STATUS "the dissector goes to ${LUA_DIR}, outside the prefix: not checked")
  elseif(NOT EXISTS ${prefix}/${LUA_DIR}/tarnek.lua)
    message(FATAL_ERROR "the dissector was not installed into ${LUA_DIR}")
  endif()
  message(STATUS "installed into ${prefix}")
elseif(STEP STREQUAL "find_package_consumer")
  build_and_run_project(consumer)
  message(STATUS "installed package found and used")
elseif(STEP STREQUAL "pkg_config_consumer")
  build_and_run_with_pkg_config(tarnek_driver ${SOURCE_DIR}/consumer/main.c)
elseif(STEP STREQUAL "kernel_double_consumer")
  build_and_run_project(kernel_double_consumer)
elseif(STEP STREQUAL "kernel_double_pkg_config")
  build_and_run_with_pkg_config(tarnek_kernel_double ${SOURCE_DIR}/kernel_double_consumer/main.c)
elseif(STEP STREQUAL "host_example")
  find_installed_libdir()
  set(host ${WORK_DIR}/tarnek_host)
  run(${C_COMPILER} -std=c11 -Wall -Wextra -o ${host} ${EXAMPLE_DIR}/host.c -ldl -lpthread)
  run(${CMAKE_COMMAND} -DHOST=${host} "-DPRELOAD=${libdir}/libtarnek_kernel_double.so:${libdir}/libtarnek_kernel_player.so"
      -DLIBRARY=${libdir}/tarnek_driver.so -DLOG_PREFIX=I/TARNEK_DRVIER: -P ${HOST_CHECK})
  message(STATUS "the example host served one request on ${libdir}/tarnek_driver.so")
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
