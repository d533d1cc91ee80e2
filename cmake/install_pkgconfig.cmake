# Run by cmake --install: writes the pkg-config file of a template (cmake/<name>.pc.in) for the prefix
# that is being installed into, so that its paths hold also after --prefix, and installs it into
# <libdir>/pkgconfig.
# Expects TARNEK_PC_TEMPLATE, TARNEK_PC_BINARY_DIR, TARNEK_PC_VERSION, TARNEK_PC_LIBDIR_NAME and
# TARNEK_PC_INCLUDEDIR_NAME (the GNUInstallDirs names, relative or absolute).
set(TARNEK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${TARNEK_PC_${kind}_NAME}")
    set(TARNEK_PC_${kind} "${TARNEK_PC_${kind}_NAME}")
  else()
    set(TARNEK_PC_${kind} "\${prefix}/${TARNEK_PC_${kind}_NAME}")
  endif()
endforeach()
get_filename_component(pc_name "${TARNEK_PC_TEMPLATE}" NAME_WLE)
configure_file("${TARNEK_PC_TEMPLATE}" "${TARNEK_PC_BINARY_DIR}/${pc_name}" @ONLY)
if(IS_ABSOLUTE "${TARNEK_PC_LIBDIR_NAME}")
  set(destination "${TARNEK_PC_LIBDIR_NAME}/pkgconfig")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${TARNEK_PC_LIBDIR_NAME}/pkgconfig")
endif()
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${TARNEK_PC_BINARY_DIR}/${pc_name}")
