# The fuzz harnesses: each listed fuzz/<name>_fuzz.cpp defines LLVMFuzzerTestOneInput, with an
# optional seed corpus in fuzz/corpus/<name>/ and an optional dictionary fuzz/<name>.dict.
#
# tamrix_fuzz_replays() builds each harness with the normal compiler into
# tamrix_<name>_fuzz_replay and registers a test that replays the corpus (and the files in
# fuzz/regressions/<name>/, if any) through it.
set(TAMRIX_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TAMRIX_FUZZ_HARNESSES)
foreach(name decompress heif json load mp4_duration photo tiff webp)
  list(APPEND TAMRIX_FUZZ_HARNESSES ${TAMRIX_FUZZ_DIR}/${name}_fuzz.cpp)
endforeach()
# libheif for the heif harness, which reads the size a file declares through it.
set(TAMRIX_FUZZ_LIBS tamrix::media tamrix::cast tamrix::file tamrix::safe tamrix::encoding tamrix::rand
  PkgConfig::TAMRIX_HEIF)

function(tamrix_fuzz_replays)
  foreach(src ${TAMRIX_FUZZ_HARNESSES})
    get_filename_component(base ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${base})
    set(exe tamrix_${name}_fuzz_replay)
    add_executable(${exe} ${src} ${TAMRIX_FUZZ_DIR}/replay_main.cpp)
    target_compile_options(${exe} PRIVATE ${TAMRIX_STRICT_WARNINGS})
    target_link_libraries(${exe} PRIVATE ${TAMRIX_FUZZ_LIBS})
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests TAMRIX_TEST_PROGRAM ON)
    set(inputs)
    foreach(dir corpus/${name} regressions/${name})
      if(EXISTS ${TAMRIX_FUZZ_DIR}/${dir})
        list(APPEND inputs ${TAMRIX_FUZZ_DIR}/${dir})
      endif()
    endforeach()
    add_test(NAME fuzz_replay_${name} COMMAND ${exe} ${inputs})
    set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS fuzz)
  endforeach()
endfunction()
