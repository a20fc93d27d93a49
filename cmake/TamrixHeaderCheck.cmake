# The installed headers are complete and self-contained: the test "installed_headers" installs
# the build into <build>/header-check/stage and compiles, against that tree and the package
# config alone, one translation unit per installed header that includes it (twice) and nothing
# else. A public header that includes an uninstalled one, or leans on a header its includer
# happened to include first, fails it.
add_test(NAME installed_headers
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DWORK_DIR=${PROJECT_BINARY_DIR}/header-check
    -DCHECK_PROJECT=${PROJECT_SOURCE_DIR}/cmake/header-check
    -DGENERATOR=${CMAKE_GENERATOR}
    -DCXX=${CMAKE_CXX_COMPILER}
    -DLAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
    -DJOBS=4
    -P ${PROJECT_SOURCE_DIR}/cmake/header-check/run.cmake)
set_tests_properties(installed_headers PROPERTIES LABELS headers PROCESSORS 4 TIMEOUT 900
  FIXTURES_SETUP tamrix_header_check)

# A consumer compiling without -std=c++23 gets one clear message: every installed public header,
# compiled alone at the compiler's default standard, compiles or stops with "tamrix needs C++23:
# compile with -std=c++23" and no other error (cmake/header-check/cxx23_guard.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME installed_headers_need_cxx23
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/header-check/cxx23_guard.py
    ${PROJECT_BINARY_DIR}/header-check/build 4)
set_tests_properties(installed_headers_need_cxx23 PROPERTIES LABELS headers PROCESSORS 4
  FIXTURES_REQUIRED tamrix_header_check)
