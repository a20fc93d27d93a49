# make deb: Debian packages of a shared-library build configured for /usr (see the Makefile).
#   tamrix_<version>_amd64.deb      the tool, its man page and bash completion, the shared libraries
#   tamrix-dev_<version>_amd64.deb  headers, .so links, the CMake package and pkg-config files
# The tool package's Depends come from its binaries (dpkg-shlibdeps); the -dev package names the
# -dev packages that the installed headers, CMake package and .pc files refer to.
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
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "tamrix (= ${PROJECT_VERSION}), libabsl-dev, libutf8proc-dev, libfmt-dev, libre2-dev, zlib1g-dev, libzxing-dev, libcairo2-dev, libfreetype-dev, libpng-dev, libjpeg62-turbo-dev | libjpeg-dev, libtiff-dev, libgif-dev, libqrcodegencpp-dev, pkg-config")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "development files of the tamrix libraries\nHeaders, CMake package (find_package(tamrix COMPONENTS ...)) and pkg-config files (tamrix-<lib>) of the media, file, cast, safe, encoding, rand and error libraries.")
include(CPack)
