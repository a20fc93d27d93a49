# make docs: the API reference of the installed headers, written by Doxygen into
# <build>/docs/html, with the README's overview of the libraries and its "Using the libraries"
# as the main page (packaging/doxygen-mainpage). A warning about an unknown command fails it.
find_package(Doxygen QUIET)
find_package(Python3 QUIET COMPONENTS Interpreter)
if(DOXYGEN_FOUND AND Python3_FOUND)
  set(TAMRIX_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
  get_property(headers GLOBAL PROPERTY TAMRIX_PUBLIC_HEADERS)
  list(JOIN headers " \\\n                         " TAMRIX_DOCS_INPUT)
  set(TAMRIX_DOCS_MAINPAGE ${TAMRIX_DOCS_DIR}/mainpage.md)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/Doxyfile.in ${TAMRIX_DOCS_DIR}/Doxyfile @ONLY)
  add_custom_target(docs
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/packaging/doxygen-mainpage
      ${PROJECT_SOURCE_DIR}/README.md ${TAMRIX_DOCS_MAINPAGE}
    COMMAND ${CMAKE_COMMAND} -DDOXYGEN=${DOXYGEN_EXECUTABLE} -DDOCS_DIR=${TAMRIX_DOCS_DIR}
      -P ${PROJECT_SOURCE_DIR}/cmake/TamrixRunDoxygen.cmake
    DEPENDS ${headers} ${PROJECT_SOURCE_DIR}/README.md
    COMMENT "API reference in ${TAMRIX_DOCS_DIR}/html"
    VERBATIM)
else()
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E echo "make docs needs doxygen and python3 (scripts/install-deps)"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
