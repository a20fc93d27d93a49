# The python3-tamrix Debian package of `make deb` (included by python/CMakeLists.txt): the package
# tamrix in /usr/lib/python3/dist-packages, its module linked against the shared tamrix libraries
# of libtamrix1. The module needs those libraries, which carry the system libraries in their own
# Depends, and the Python it was built for.
tamrix_debian_package(python3 NAME python3-tamrix SECTION python ARCHITECTURE amd64
  SUMMARY "Python bindings of the tamrix libraries"
  DESCRIPTION
    "The tamrix package: images, QR codes and barcodes, captchas, FFmpeg media,"
    "loose times and tolerant JSON, a fingerprint index and Dask batches, with"
    "the GIL released during work, zero-copy pixel buffers, pickling and type"
    "stubs."
  DEPENDS "libtamrix1 (= ${TAMRIX_DEB_VERSION})"
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})"
    "python3 (<< ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}.99)" libc6 libstdc++6
  RECOMMENDS python3-numpy python3-dask python3-distributed python3-pandas)
