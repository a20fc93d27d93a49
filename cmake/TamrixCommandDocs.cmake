# The man page and bash completion of each installed command (the tool and its companions):
#
#   tamrix_command_docs(<command> [MAN <page>] [MAN_TARGET <target>] [COMPLETION <script>])
#
# MAN is the command's man page in roff, a source file or one made at build time (then name
# the target that makes it as MAN_TARGET); its section is the page's suffix (tamrix-scan.1).
# It is compressed with gzip -9n into <build>/man/<page>.gz and installed as
# share/man/man<section>/<page>.gz, and with the tests on, a test renders it with
# `man --warnings` and fails on any warning (cli.ManPageRendersWithoutWarnings.<command>).
# COMPLETION is installed as share/bash-completion/completions/<command>, where bash loads it
# on the first completion of <command>. Both go into the install component "runtime", the
# package of the commands.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(TAMRIX_MAN_PROGRAM man)

function(tamrix_command_docs command)
  cmake_parse_arguments(ARG "" "MAN;MAN_TARGET;COMPLETION" "" ${ARGN})
  if(ARG_MAN)
    get_filename_component(page ${ARG_MAN} NAME)
    if(NOT page MATCHES "\\.([1-9])$")
      message(FATAL_ERROR "tamrix_command_docs(${command}): ${page} has no section suffix")
    endif()
    set(section ${CMAKE_MATCH_1})
    set(gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${gz}
      COMMAND sh -c "gzip -9nc \"$0\" >\"$1\"" ${ARG_MAN} ${gz}
      DEPENDS ${ARG_MAN} ${ARG_MAN_TARGET}
      COMMENT "Compressing the man page ${page}"
      VERBATIM)
    add_custom_target(${command}_man_gz ALL DEPENDS ${gz})
    if(TAMRIX_INSTALL)
      install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT runtime)
    endif()
    if(TAMRIX_TESTS AND TAMRIX_MAN_PROGRAM)
      # man's own check, as Debian's package checks run it: any warning fails.
      set(test cli.ManPageRendersWithoutWarnings.${command})
      add_test(NAME ${test}
        COMMAND sh -c "out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \"$0\" --warnings -E UTF-8 -l -Tutf8 -Z \"$1\" 2>&1 >/dev/null); [ -z \"$out\" ] || { echo \"$out\"; exit 1; }"
          ${TAMRIX_MAN_PROGRAM} ${gz})
      set_tests_properties(${test} PROPERTIES LABELS cli)
    endif()
  endif()
  if(ARG_COMPLETION AND TAMRIX_INSTALL)
    install(FILES ${ARG_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
      RENAME ${command} COMPONENT runtime)
  endif()
endfunction()
