# tamrix_library(NAME <name> DESCRIPTION <text>
#                PUBLIC_HEADERS <header>...
#                [SOURCES <src>...] [PARTS <object library>...]
#                [DEPS <deps>...] [PRIVATE_DEPS <deps>...]
#                [TESTS <test>...] [TEST_DEPS <deps>...])
#
# Declares the library of one folder, tamrix_<name>, exported as tamrix::<name>
# (libtamrix_<name>.a, or libtamrix_<name>.so.<major> with -DBUILD_SHARED_LIBS=ON). Its code is
# SOURCES (listed, relative to the folder) and the objects of PARTS: object libraries of the
# folder's own that compile one area each with that area's private dependencies (see
# tamrix_library_part). Without either, the library is header-only (an INTERFACE target).
#
# PUBLIC_HEADERS lists, relative to the folder, the headers that are installed: those a user
# of the library includes, and those they include in turn. A header that only the library's
# .cpp files (or its tests) include stays out of the list and is not installed.
#
# DEPS are the dependencies the public headers need (their include directories and inline
# calls); everything else goes into PRIVATE_DEPS, which a static archive still carries as
# link-only dependencies. The PRIVATE_DEPS of the PARTS count as the library's own. Each listed
# test <path>/<x>_test.cpp becomes its own GoogleTest executable tamrix_<name>_<x>_test, linked
# with the library, its dependencies and TEST_DEPS.
function(tamrix_library)
  cmake_parse_arguments(ARG "" "NAME;DESCRIPTION" "PUBLIC_HEADERS;SOURCES;PARTS;DEPS;PRIVATE_DEPS;TESTS;TEST_DEPS"
    ${ARGN})
  set(name ${ARG_NAME})
  if(NOT ARG_PUBLIC_HEADERS)
    message(FATAL_ERROR "tamrix_library(${name}): PUBLIC_HEADERS is empty")
  endif()
  set(private_deps ${ARG_PRIVATE_DEPS})
  set(objects)
  foreach(part ${ARG_PARTS})
    get_target_property(part_deps ${part} TAMRIX_PRIVATE_DEPS)
    list(APPEND private_deps ${part_deps})
    list(APPEND objects $<TARGET_OBJECTS:${part}>)
  endforeach()
  list(REMOVE_DUPLICATES private_deps)
  if(ARG_SOURCES OR objects)
    add_library(tamrix_${name} ${ARG_SOURCES} ${objects})
    target_link_libraries(tamrix_${name} PUBLIC ${ARG_DEPS} PRIVATE ${private_deps})
    set_target_properties(tamrix_${name} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    set(scope PUBLIC)
  else()
    add_library(tamrix_${name} INTERFACE)
    target_link_libraries(tamrix_${name} INTERFACE ${ARG_DEPS})
    set(scope INTERFACE)
  endif()
  add_library(tamrix::${name} ALIAS tamrix_${name})
  set_target_properties(tamrix_${name} PROPERTIES EXPORT_NAME ${name})
  target_include_directories(tamrix_${name} ${scope}
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(tamrix_${name} ${scope} cxx_std_23)
  if(scope STREQUAL "PUBLIC")
    target_compile_options(tamrix_${name} PRIVATE ${TAMRIX_STRICT_WARNINGS})
  endif()

  # What the package config and the pkg-config files need to know about the library.
  set(tamrix_deps)
  foreach(dep ${ARG_DEPS} ${private_deps})
    if(dep MATCHES "^tamrix::(.+)$")
      list(APPEND tamrix_deps ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TAMRIX_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY TAMRIX_${name}_DESCRIPTION "${ARG_DESCRIPTION}")
  set_property(GLOBAL PROPERTY TAMRIX_${name}_DEPS ${ARG_DEPS})
  set_property(GLOBAL PROPERTY TAMRIX_${name}_PRIVATE_DEPS ${private_deps})
  set_property(GLOBAL PROPERTY TAMRIX_${name}_TAMRIX_DEPS ${tamrix_deps})

  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(hdr ${ARG_PUBLIC_HEADERS})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${hdr})
      message(FATAL_ERROR "tamrix_library(${name}): public header ${hdr} does not exist")
    endif()
    set_property(GLOBAL APPEND PROPERTY TAMRIX_PUBLIC_HEADERS ${CMAKE_CURRENT_SOURCE_DIR}/${hdr})
    if(TAMRIX_INSTALL)
      get_filename_component(sub ${hdr} DIRECTORY)
      install(FILES ${hdr} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${rel}/${sub} COMPONENT dev)
    endif()
  endforeach()

  if(TAMRIX_TESTS)
    foreach(test ${ARG_TESTS})
      get_filename_component(base ${test} NAME_WE)
      set(exe tamrix_${name}_${base})
      add_executable(${exe} ${test})
      # Tests may reach into the library's internals, so they link everything it links.
      target_link_libraries(${exe} PRIVATE tamrix_${name} ${ARG_DEPS} ${private_deps} ${ARG_TEST_DEPS}
        GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_options(${exe} PRIVATE ${TAMRIX_STRICT_WARNINGS})
      target_compile_definitions(${exe} PRIVATE
        TAMRIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        TAMRIX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests TAMRIX_TEST_PROGRAM ON)
      gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120 WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
        PROPERTIES LABELS ${name})
    endforeach()
  endif()
endfunction()

# tamrix_library_part(<target> SOURCES <src>... [DEPS <deps>...])
#
# One area of a library: an object library <target> that compiles SOURCES (relative to the
# folder) against DEPS, the area's own private dependencies, with the library's include path
# and language level. tamrix_library(... PARTS <target>...) takes its objects and its DEPS.
function(tamrix_library_part target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} OBJECT ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_features(${target} PRIVATE cxx_std_23)
  target_compile_options(${target} PRIVATE ${TAMRIX_STRICT_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES TAMRIX_PRIVATE_DEPS "${ARG_DEPS}")
endfunction()
