# Install rules of the libraries: each library with its own export set, so that the package
# config loads only the requested components (find_package(tamrix COMPONENTS cast)) and finds
# only the system packages those need; a pkg-config file tamrix-<lib>.pc per library.
#
# Install components (one Debian package each, see cmake/TamrixPackage.cmake): "libs" (the
# shared libraries), "runtime" (the commands, their man pages and completions) and "dev"
# (headers, static libraries, the .so links, the CMake package and the pkg-config files).
include(CMakePackageConfigHelpers)
set(TAMRIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tamrix)
set(TAMRIX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

get_property(libs GLOBAL PROPERTY TAMRIX_LIBRARIES)
set(component_table "")
foreach(lib ${libs})
  install(TARGETS tamrix_${lib} EXPORT tamrix_${lib}_targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libs NAMELINK_COMPONENT dev
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT tamrix_${lib}_targets NAMESPACE tamrix:: FILE tamrix-${lib}-targets.cmake
    DESTINATION ${TAMRIX_CMAKE_DIR} COMPONENT dev)

  # The packages a consumer of this library must find: those of the public headers, and for a
  # static archive also the link-only ones.
  get_property(deps GLOBAL PROPERTY TAMRIX_${lib}_DEPS)
  get_property(private_deps GLOBAL PROPERTY TAMRIX_${lib}_PRIVATE_DEPS)
  get_property(tamrix_deps GLOBAL PROPERTY TAMRIX_${lib}_TAMRIX_DEPS)
  get_target_property(type tamrix_${lib} TYPE)
  set(link_deps ${deps})
  if(type STREQUAL "STATIC_LIBRARY")
    list(APPEND link_deps ${private_deps})
  endif()
  set(packages)
  foreach(dep ${link_deps})
    tamrix_dependency_of(${dep} pkg)
    list(APPEND packages ${pkg})
  endforeach()
  list(REMOVE_DUPLICATES packages)
  string(APPEND component_table
    "set(_tamrix_libs_${lib} ${tamrix_deps})\nset(_tamrix_packages_${lib} ${packages})\n")

  # pkg-config: tamrix libraries and the system modules of the public headers in Requires,
  # the rest in Requires.private / Libs.private (what `pkg-config --static` adds).
  set(requires)
  set(requires_private)
  set(libs_private)
  foreach(kind public private)
    if(kind STREQUAL "public")
      set(list ${deps})
    else()
      set(list ${private_deps})
    endif()
    foreach(dep ${list})
      if(dep MATCHES "^tamrix::(.+)$")
        set(mod tamrix-${CMAKE_MATCH_1})
      else()
        tamrix_pkg_config_of(${dep} mod)
      endif()
      if(NOT mod MATCHES "^(-|tamrix-)")
        set_property(GLOBAL APPEND PROPERTY TAMRIX_PC_SYSTEM_MODULES ${mod})
      endif()
      if(mod MATCHES "^-")
        list(APPEND libs_private ${mod})
      elseif(kind STREQUAL "public")
        list(APPEND requires ${mod})
      else()
        list(APPEND requires_private ${mod})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES requires)
  list(REMOVE_DUPLICATES requires_private)
  list(REMOVE_DUPLICATES libs_private)
  list(JOIN requires ", " TAMRIX_PC_REQUIRES)
  list(JOIN requires_private ", " TAMRIX_PC_REQUIRES_PRIVATE)
  list(JOIN libs_private " " TAMRIX_PC_LIBS_PRIVATE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(TAMRIX_PC_LIBS "")
  else()
    set(TAMRIX_PC_LIBS "-L\${libdir} -ltamrix_${lib}")
  endif()
  file(RELATIVE_PATH TAMRIX_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" TAMRIX_PC_TO_PREFIX "${TAMRIX_PC_TO_PREFIX}")
  set(TAMRIX_PC_NAME tamrix-${lib})
  get_property(TAMRIX_PC_DESCRIPTION GLOBAL PROPERTY TAMRIX_${lib}_DESCRIPTION)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tamrix.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/tamrix-${lib}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/tamrix-${lib}.pc DESTINATION ${TAMRIX_PC_DIR} COMPONENT dev)
endforeach()

set(TAMRIX_COMPONENT_TABLE "${component_table}")
set(TAMRIX_ALL_COMPONENTS ${libs})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tamrixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tamrixConfig.cmake
  INSTALL_DESTINATION ${TAMRIX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tamrixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tamrixConfig.cmake ${PROJECT_BINARY_DIR}/tamrixConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/TamrixDeps.cmake
  DESTINATION ${TAMRIX_CMAKE_DIR} COMPONENT dev)
