# Driver of the "installed_headers" test (see cmake/TamrixHeaderCheck.cmake).
set(stage ${WORK_DIR}/stage)
file(REMOVE_RECURSE ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage}
  OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installing into ${stage} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CHECK_PROJECT} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}
    -DCMAKE_PREFIX_PATH=${stage} -DTAMRIX_STAGE=${stage} -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the header check against ${stage} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build -j ${JOBS} -- -k 0 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "an installed header does not compile on its own (see above)")
endif()
