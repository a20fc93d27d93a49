# The usage examples in the public headers' comments compile: packaging/header-examples turns
# each header's examples into <build>/header-examples/<header>.cpp (one function per example,
# after every public header), and the test "header_examples" compiles them all (the target
# tamrix_header_examples, outside the default build). An example that no longer compiles as
# written, say after an interface change, fails the test with the header line it comes from.
get_property(headers GLOBAL PROPERTY TAMRIX_PUBLIC_HEADERS)
set(names)
foreach(hdr ${headers})
  file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${hdr})
  if(NOT name MATCHES "/detail/")
    list(APPEND names ${name})
  endif()
endforeach()
set(sources)
foreach(name ${names})
  string(MAKE_C_IDENTIFIER ${name} id)
  set(out ${PROJECT_BINARY_DIR}/header-examples/${id}.cpp)
  set(others ${names})
  list(REMOVE_ITEM others ${name})
  add_custom_command(OUTPUT ${out}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/packaging/header-examples ${out}
      ${PROJECT_SOURCE_DIR}/${name} ${name} ${others}
    DEPENDS ${PROJECT_SOURCE_DIR}/${name} ${PROJECT_SOURCE_DIR}/packaging/header-examples
    VERBATIM)
  list(APPEND sources ${out})
endforeach()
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
