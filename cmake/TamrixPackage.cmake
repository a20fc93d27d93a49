# make deb: Debian packages of a shared-library build configured for /usr (see the Makefile).
#   tamrix_<version>_amd64.deb      the tool, its man page and bash completion, the shared libraries
#   tamrix-dev_<version>_amd64.deb  headers, .so links, the CMake package and pkg-config files
# The tool package's Depends come from its binaries (dpkg-shlibdeps); the -dev package's from the
# Debian packages that own the .pc files of the system modules that tamrix's .pc files name
# (the same packages serve the headers and the CMake package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tamrix")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "tamrix developers")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tamrix)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "ffmpeg, fonts-dejavu-core")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "command-line tool for images and media\nInspects, adjusts and re-encodes images, reads and writes QR codes and barcodes, makes captchas and, through ffmpeg, video frames and previews. With the shared tamrix libraries it is built on.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME tamrix-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE amd64)
get_property(modules GLOBAL PROPERTY TAMRIX_PC_SYSTEM_MODULES)
list(REMOVE_DUPLICATES modules)
set(dev_depends "tamrix (= ${PROJECT_VERSION})" pkg-config)
foreach(mod ${modules})
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=pcfiledir ${mod}
    OUTPUT_VARIABLE pcdir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    execute_process(COMMAND dpkg-query -S ${pcdir}/${mod}.pc
      OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  endif()
  if(rc EQUAL 0 AND owner MATCHES "^([^:,]+)")
    list(APPEND dev_depends ${CMAKE_MATCH_1})
  else()
    message(STATUS "tamrix: no Debian package found for ${mod}.pc; tamrix-dev will not depend on it")
  endif()
endforeach()
list(REMOVE_DUPLICATES dev_depends)
list(JOIN dev_depends ", " CPACK_DEBIAN_DEV_PACKAGE_DEPENDS)
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "development files of the tamrix libraries\nHeaders, CMake package (find_package(tamrix COMPONENTS ...)) and pkg-config files (tamrix-<lib>) of the media, file, cast, safe, encoding, rand, strings and error libraries.")
include(CPack)
