# The kernel double's C interface (include/tarnek/tarnek_kernel_double.h): part of the in-tree static
# library, and the installable shared library libtarnek_kernel_double.so, target tarnek::kernel_double.
target_sources(tarnek_kernel_double PRIVATE ${CMAKE_CURRENT_LIST_DIR}/kernel_double_c.cpp)
target_include_directories(tarnek_kernel_double PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

# Built from the static library's sources and libraries, so that it follows whatever is added there.
# Its definitions of the interposed C-library functions come before the C library's in the global
# lookup, so an executable that links it (or preloads it) redirects the service's socket without
# exporting anything itself. Only C names are exported: the interposed functions and tarnek_kd_*.
get_target_property(TARNEK_KD_SOURCES tarnek_kernel_double SOURCES)
get_target_property(TARNEK_KD_LIBRARIES tarnek_kernel_double LINK_LIBRARIES)
add_library(tarnek_kernel_double_shared SHARED ${TARNEK_KD_SOURCES})
add_library(tarnek::kernel_double ALIAS tarnek_kernel_double_shared)
set_target_properties(tarnek_kernel_double_shared PROPERTIES
  OUTPUT_NAME tarnek_kernel_double
  EXPORT_NAME kernel_double)
target_include_directories(tarnek_kernel_double_shared
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
  PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_LIST_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_options(tarnek_kernel_double_shared PRIVATE ${TARNEK_WARNINGS})
target_link_libraries(tarnek_kernel_double_shared PRIVATE ${TARNEK_KD_LIBRARIES})
target_link_options(tarnek_kernel_double_shared PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/tarnek_kernel_double.map")
set_property(TARGET tarnek_kernel_double_shared APPEND PROPERTY
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tarnek_kernel_double.map)

install(TARGETS tarnek_kernel_double_shared EXPORT tarnek_kernel_doubleTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kernel_double)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/include/tarnek/tarnek_kernel_double.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarnek COMPONENT kernel_double)
install(EXPORT tarnek_kernel_doubleTargets NAMESPACE tarnek::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarnek_driver COMPONENT kernel_double)
tarnek_install_pkgconfig(tarnek_kernel_double kernel_double)
