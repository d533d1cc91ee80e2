# Installs the Python package at install time, when the prefix is known (cmake --install --prefix):
# the modules, the native module, the replay worker and a _location.py that names the installed
# tarnek_driver.so relative to the package folder. Set by the install script: TARNEK_PY_MODULES,
# TARNEK_PY_NATIVE, TARNEK_PY_WORKER, TARNEK_PY_INSTALL_DIR, TARNEK_PY_VERSION, TARNEK_PY_LIBDIR,
# TARNEK_PY_STAGING.
if(TARNEK_PY_INSTALL_DIR STREQUAL "")
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(TARNEK_PY_INSTALL_DIR lib/python3/dist-packages)
  else()
    set(TARNEK_PY_INSTALL_DIR lib/python${TARNEK_PY_VERSION}/dist-packages)
  endif()
endif()
if(IS_ABSOLUTE "${TARNEK_PY_INSTALL_DIR}")
  set(package_dir "${TARNEK_PY_INSTALL_DIR}/tarnek")
else()
  set(package_dir "${CMAKE_INSTALL_PREFIX}/${TARNEK_PY_INSTALL_DIR}/tarnek")
endif()
if(IS_ABSOLUTE "${TARNEK_PY_LIBDIR}")
  set(library "${TARNEK_PY_LIBDIR}/tarnek_driver.so")
else()
  set(library "${CMAKE_INSTALL_PREFIX}/${TARNEK_PY_LIBDIR}/tarnek_driver.so")
endif()
file(RELATIVE_PATH relative_library "${package_dir}" "${library}")
file(WRITE "${TARNEK_PY_STAGING}/_location.py"
"\"\"\"Where the library of this package is: the installed tarnek_driver.so, relative to this folder.\"\"\"
LIBRARY = \"${relative_library}\"
")
file(INSTALL ${TARNEK_PY_MODULES} "${TARNEK_PY_NATIVE}" "${TARNEK_PY_STAGING}/_location.py"
     DESTINATION "${package_dir}")
file(INSTALL "${TARNEK_PY_WORKER}" DESTINATION "${package_dir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
message(STATUS "Python package tarnek: ${package_dir}, with ${library}")
