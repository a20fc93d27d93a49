# The usage examples in the public headers' comments compile: packaging/header-examples turns
# them into <build>/header-examples/examples.cpp (one function per example, after every public
# header), and the test "header_examples" compiles it (the target tamrix_header_examples,
# outside the default build). An example that no longer compiles as written, say after an
# interface change, fails the test with the header line it comes from.
get_property(headers GLOBAL PROPERTY TAMRIX_PUBLIC_HEADERS)
set(names)
set(paths)
foreach(hdr ${headers})
  file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${hdr})
  if(NOT name MATCHES "/detail/")
    list(APPEND names ${name})
    list(APPEND paths ${hdr})
  endif()
endforeach()
set(sources ${PROJECT_BINARY_DIR}/header-examples/examples.cpp)
add_custom_command(OUTPUT ${sources}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/header-examples
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/packaging/header-examples ${sources}
    ${PROJECT_SOURCE_DIR} ${names}
  DEPENDS ${paths} ${PROJECT_SOURCE_DIR}/packaging/header-examples
  VERBATIM)
add_library(tamrix_header_examples OBJECT EXCLUDE_FROM_ALL ${sources})
get_property(libs GLOBAL PROPERTY TAMRIX_LIBRARIES)
foreach(lib ${libs})
  target_link_libraries(tamrix_header_examples PRIVATE tamrix::${lib})
endforeach()
# Examples name values they do not use again and return early only on their error paths; the
# rest of the project's warnings hold.
target_compile_options(tamrix_header_examples PRIVATE -Wpedantic -Wshadow -Werror -Wno-unused -Wno-return-type)
target_link_libraries(tamrix_header_examples PRIVATE fmt::fmt)
add_test(NAME header_examples
  COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target tamrix_header_examples)
set_tests_properties(header_examples PROPERTIES LABELS headers)
