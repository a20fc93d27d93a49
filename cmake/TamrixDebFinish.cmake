# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS): a package whose control
# archive has a triggers file loses the postinst and postrm that CPack wrote to run ldconfig,
# since the trigger already does that (lintian: maintscript-calls-ldconfig).
foreach(deb ${CPACK_PACKAGE_FILES})
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(dir ${deb}.d)
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${dir} COMMAND_ERROR_IS_FATAL ANY)
  if(EXISTS ${dir}/DEBIAN/triggers AND (EXISTS ${dir}/DEBIAN/postinst OR EXISTS ${dir}/DEBIAN/postrm))
    file(REMOVE ${dir}/DEBIAN/postinst ${dir}/DEBIAN/postrm)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${dir} ${deb}
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${dir})
endforeach()
