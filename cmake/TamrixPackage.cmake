# make deb: Debian packages of a shared-library build configured for /usr (see the Makefile),
# in <build>/packages, each <package>_<version>-<revision>_<arch>.deb:
#   libtamrix1   the shared libraries (shlibs file, ldconfig trigger)
#   tamrix       the commands, their man pages and bash completions
#   tamrix-dev   headers, .so links, the CMake package and pkg-config files
# and every package that another part of the tree declares with tamrix_debian_package
# (cmake/TamrixDebian.cmake). The commands' Depends come from their binaries (dpkg-shlibdeps)
# and name libtamrix1 at the same version; the -dev package's come from the Debian packages that
# own the .pc files of the system modules that tamrix's .pc files name (the same packages serve
# the headers and the CMake package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tamrix")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TAMRIX_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAMRIX_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# CPack writes maintainer scripts that run ldconfig for a package with shared libraries; the
# trigger does that job, so they are taken out again once the packages are made.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/TamrixDebFinish.cmake)

tamrix_debian_package(libs NAME libtamrix1 SECTION libs
  SUMMARY "shared libraries of tamrix: images, media, files, value conversion"
  DESCRIPTION
    "The tamrix libraries: media (canvas, codecs, image adjustments, fingerprint,"
    "palette, QR and barcode generation and recognition, fonts, drawing, captchas,"
    "FFmpeg previews), file (an in-memory file overlay, gzip and zlib), cast"
    "(general value conversion, time parsing, JSON), safe, encoding and rand."
  SHLIBDEPS)
tamrix_debian_package(runtime NAME tamrix SECTION graphics
  SUMMARY "command-line tool for images and media"
  DESCRIPTION
    "Inspects, adjusts and re-encodes images, reads and writes QR codes and"
    "barcodes, makes captchas and, through ffmpeg, video frames and previews."
    "Also tamrix-scan, which reads the codes of many images as JSON lines,"
    "tamrix-thumb, which makes thumbnails of many photos, and tamrix-dedupe,"
    "which groups the images that look alike."
  DEPENDS "libtamrix1 (= ${TAMRIX_DEB_VERSION})" RECOMMENDS ffmpeg fonts-dejavu-core SHLIBDEPS)

get_property(modules GLOBAL PROPERTY TAMRIX_PC_SYSTEM_MODULES)
list(REMOVE_DUPLICATES modules)
set(dev_depends "libtamrix1 (= ${TAMRIX_DEB_VERSION})" pkg-config)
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
tamrix_debian_package(dev NAME tamrix-dev SECTION libdevel ARCHITECTURE amd64
  SUMMARY "development files of the tamrix libraries"
  DESCRIPTION
    "Headers, the CMake package (find_package(tamrix COMPONENTS ...)) and the"
    "pkg-config files (tamrix-<lib>) of the media, file, cast, safe, encoding,"
    "rand, strings and error libraries. The headers need C++23."
  DEPENDS ${dev_depends})

# Every declared package as CPack settings.
get_property(components GLOBAL PROPERTY TAMRIX_DEB_COMPONENTS)
set(CPACK_COMPONENTS_ALL ${components})
macro(tamrix_deb_field field out)
  get_property(${out} GLOBAL PROPERTY TAMRIX_DEB_${component}_${field})
endmacro()
foreach(component ${components})
  string(TOUPPER ${component} upper)
  tamrix_deb_field(NAME name)
  tamrix_deb_field(SECTION section)
  tamrix_deb_field(SUMMARY summary)
  tamrix_deb_field(DESCRIPTION description)
  tamrix_deb_field(ARCHITECTURE arch)
  tamrix_deb_field(DEPENDS depends)
  tamrix_deb_field(RECOMMENDS recommends)
  tamrix_deb_field(SHLIBDEPS shlibdeps)
  tamrix_deb_field(CONTROL_EXTRA control_extra)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${name})
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section})
  list(JOIN description "\n" description)
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${summary}\n${description}")
  list(JOIN depends ", " CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS)
  list(JOIN recommends ", " CPACK_DEBIAN_${upper}_PACKAGE_RECOMMENDS)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SHLIBDEPS ${shlibdeps})
  if(arch)
    set(CPACK_DEBIAN_${upper}_PACKAGE_ARCHITECTURE ${arch})
  endif()
  if(control_extra)
    set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${control_extra})
  endif()
endforeach()
# A package with shared libraries names itself in its shlibs file, at this version.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
# dpkg-shlibdeps finds the tamrix libraries of the commands in the libraries' staging tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/packages/_CPack_Packages/Linux/DEB/tamrix-${PROJECT_VERSION}-Linux/libs${CMAKE_INSTALL_FULL_LIBDIR})
include(CPack)
