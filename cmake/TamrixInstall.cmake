# Installs the tool, the libraries, their headers and a CMake package config, so that
# another project can find_package(tamrix) and link tamrix::media.
include(CMakePackageConfigHelpers)
get_property(libs GLOBAL PROPERTY TAMRIX_LIBRARIES)
install(TARGETS ${libs} EXPORT tamrixTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT tamrixTargets NAMESPACE tamrix:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tamrix)
configure_package_config_file(cmake/tamrixConfig.cmake.in
  ${CMAKE_BINARY_DIR}/tamrixConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tamrix)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tamrixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/tamrixConfig.cmake ${CMAKE_BINARY_DIR}/tamrixConfigVersion.cmake
  cmake/TamrixDeps.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tamrix)
