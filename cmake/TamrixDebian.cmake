# The Debian packages of `make deb`, one per install component:
#
#   tamrix_debian_package(<component> NAME <package> SECTION <section> SUMMARY <line>
#                         DESCRIPTION <line>... [DEPENDS <relation>...] [RECOMMENDS <relation>...]
#                         [ARCHITECTURE <arch>] [SHLIBDEPS])
#
# declares the package <package> made of the files that install rules put into <component>
# (install(... COMPONENT <component>)). Any part of the tree may declare one (a Python binding
# declares its python3-<name> package beside its install rules); cmake/TamrixPackage.cmake turns
# every declaration into the CPack settings, so nothing else needs to change. Each DESCRIPTION
# argument is one line of the extended description (at most 79 characters; "." for an empty
# line). SHLIBDEPS lets dpkg-shlibdeps add the packages of the shared libraries the binaries
# use. Every package gets /usr/share/doc/<package>/copyright (machine-readable, with the text
# of LICENSE) and changelog.Debian.gz (packaging/debian/changelog, gzip -9n), and
# /usr/share/lintian/overrides/<package>: the overrides of packaging/debian/lintian-overrides
# (every package) and packaging/debian/<package>/lintian-overrides, each with its reason. A
# packaging/debian/<package>/triggers file goes into the package's control archive.
# Packages are versioned <project version>-<TAMRIX_DEB_REVISION>.
set(TAMRIX_DEB_REVISION 1 CACHE STRING "Debian revision of the packages of make deb")
set(TAMRIX_DEB_MAINTAINER "tamrix developers <tamrix-devel@tamrix.invalid>" CACHE STRING
  "Maintainer field of the packages of make deb (a name and an e-mail address)")
set(TAMRIX_DEB_VERSION ${PROJECT_VERSION}-${TAMRIX_DEB_REVISION})
set(TAMRIX_DEB_DIR ${PROJECT_BINARY_DIR}/debian)

# The copyright file: the project's licence in the machine-readable format.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${license}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" license_body "${license}")
string(REGEX REPLACE "\n+$" "" license_body "${license_body}")
string(REGEX REPLACE "\n\n" "\n.\n" license_body "${license_body}")
string(REGEX REPLACE "\n" "\n " license_body "${license_body}")
file(WRITE ${TAMRIX_DEB_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: tamrix\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  "\n"
  "License: Expat\n"
  " ${license_body}\n")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)

# The changelog, whose newest entry must be the version being packaged.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog head LIMIT_COUNT 1)
if(NOT head MATCHES "^tamrix \\(${TAMRIX_DEB_VERSION}\\) ")
  message(WARNING "packaging/debian/changelog does not start with version ${TAMRIX_DEB_VERSION}: "
    "add an entry for it before `make deb`")
endif()
add_custom_command(OUTPUT ${TAMRIX_DEB_DIR}/changelog.Debian.gz
  COMMAND sh -c "gzip -9nc \"$0\" >\"$1\"" ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
    ${TAMRIX_DEB_DIR}/changelog.Debian.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  VERBATIM)
add_custom_target(tamrix_deb_changelog ALL DEPENDS ${TAMRIX_DEB_DIR}/changelog.Debian.gz)

function(tamrix_debian_package component)
  cmake_parse_arguments(ARG "SHLIBDEPS" "NAME;SECTION;SUMMARY;ARCHITECTURE"
    "DESCRIPTION;DEPENDS;RECOMMENDS" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_SECTION OR NOT ARG_SUMMARY OR NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "tamrix_debian_package(${component}): NAME, SECTION, SUMMARY and DESCRIPTION are needed")
  endif()
  foreach(line "${ARG_SUMMARY}" ${ARG_DESCRIPTION})
    string(LENGTH "${line}" length)
    if(length GREATER 79)
      message(FATAL_ERROR "tamrix_debian_package(${ARG_NAME}): description line longer than 79 characters: ${line}")
    endif()
  endforeach()
  set(own ${PROJECT_SOURCE_DIR}/packaging/debian/${ARG_NAME})
  set(ARG_CONTROL_EXTRA)
  if(EXISTS ${own}/triggers)
    set(ARG_CONTROL_EXTRA ${own}/triggers)
  endif()
  set_property(GLOBAL APPEND PROPERTY TAMRIX_DEB_COMPONENTS ${component})
  foreach(field NAME SECTION SUMMARY ARCHITECTURE SHLIBDEPS)
    set_property(GLOBAL PROPERTY TAMRIX_DEB_${component}_${field} "${ARG_${field}}")
  endforeach()
  foreach(field DESCRIPTION DEPENDS RECOMMENDS CONTROL_EXTRA)
    set_property(GLOBAL PROPERTY TAMRIX_DEB_${component}_${field} ${ARG_${field}})
  endforeach()

  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${ARG_NAME})
  install(FILES ${TAMRIX_DEB_DIR}/copyright ${TAMRIX_DEB_DIR}/changelog.Debian.gz
    DESTINATION ${doc} COMPONENT ${component} EXCLUDE_FROM_ALL)
  set(overrides ${TAMRIX_DEB_DIR}/${ARG_NAME}/lintian-overrides)
  file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides text)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides)
  if(EXISTS ${own}/lintian-overrides)
    file(READ ${own}/lintian-overrides own_text)
    string(APPEND text "${own_text}")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${own}/lintian-overrides)
  endif()
  file(WRITE ${overrides} "${text}")
  install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${ARG_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()
