# tamrix_library(NAME <name> [DEPS <public deps>...] [PRIVATE_DEPS <deps>...])
#
# Declares the library of one folder: every .cpp in the folder (and in its detail/ folder)
# becomes part of tamrix_<name>, exported as tamrix::<name>. Each tests/<x>_test.cpp becomes
# its own GoogleTest executable tamrix_<name>_<x>_test, so that a test file only needs its own
# library to build.
function(tamrix_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  set(name ${ARG_NAME})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp)
  if(srcs)
    add_library(tamrix_${name} ${srcs})
    target_link_libraries(tamrix_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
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
  set_property(GLOBAL APPEND PROPERTY TAMRIX_LIBRARIES tamrix_${name})

  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  file(GLOB detail_hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.hpp)
  install(FILES ${hdrs} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${rel})
  if(detail_hdrs)
    install(FILES ${detail_hdrs} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${rel}/detail)
  endif()

  if(TAMRIX_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    foreach(test ${tests})
      get_filename_component(base ${test} NAME_WE)
      set(exe tamrix_${name}_${base})
      add_executable(${exe} ${test})
      target_link_libraries(${exe} PRIVATE tamrix_${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${exe} PRIVATE
        TAMRIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        TAMRIX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120 WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        PROPERTIES LABELS ${name})
    endforeach()
  endif()
endfunction()
