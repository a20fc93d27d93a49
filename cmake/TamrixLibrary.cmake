# tamrix_library(NAME <name> DESCRIPTION <text>
#                PUBLIC_HEADERS <header>...
#                [DEPS <deps>...] [PRIVATE_DEPS <deps>...] [TEST_DEPS <deps>...])
#
# Declares the library of one folder: every .cpp in the folder (and in its detail/ folder)
# becomes part of tamrix_<name>, exported as tamrix::<name> (libtamrix_<name>.a, or
# libtamrix_<name>.so.<major> with -DBUILD_SHARED_LIBS=ON).
#
# PUBLIC_HEADERS lists, relative to the folder, the headers that are installed: those a user
# of the library includes, and those they include in turn. A header that only the library's
# .cpp files (or its tests) include stays out of the list and is not installed.
#
# DEPS are the dependencies the public headers need (their include directories and inline
# calls); everything else goes into PRIVATE_DEPS, which a static archive still carries as
# link-only dependencies. Each tests/<x>_test.cpp becomes its own GoogleTest executable
# tamrix_<name>_<x>_test, linked with the library, its dependencies and TEST_DEPS.
function(tamrix_library)
  cmake_parse_arguments(ARG "" "NAME;DESCRIPTION" "PUBLIC_HEADERS;DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  set(name ${ARG_NAME})
  if(NOT ARG_PUBLIC_HEADERS)
    message(FATAL_ERROR "tamrix_library(${name}): PUBLIC_HEADERS is empty")
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp)
  if(srcs)
    add_library(tamrix_${name} ${srcs})
    target_link_libraries(tamrix_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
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

  # What the package config and the pkg-config files need to know about the library.
  set(tamrix_deps)
  foreach(dep ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    if(dep MATCHES "^tamrix::(.+)$")
      list(APPEND tamrix_deps ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TAMRIX_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY TAMRIX_${name}_DESCRIPTION "${ARG_DESCRIPTION}")
  set_property(GLOBAL PROPERTY TAMRIX_${name}_DEPS ${ARG_DEPS})
  set_property(GLOBAL PROPERTY TAMRIX_${name}_PRIVATE_DEPS ${ARG_PRIVATE_DEPS})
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
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    foreach(test ${tests})
      get_filename_component(base ${test} NAME_WE)
      set(exe tamrix_${name}_${base})
      add_executable(${exe} ${test})
      # Tests may reach into the library's internals, so they link everything it links.
      target_link_libraries(${exe} PRIVATE tamrix_${name} ${ARG_DEPS} ${ARG_PRIVATE_DEPS} ${ARG_TEST_DEPS}
        GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${exe} PRIVATE
        TAMRIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        TAMRIX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
      gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120 WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
        PROPERTIES LABELS ${name})
    endforeach()
  endif()
endfunction()
