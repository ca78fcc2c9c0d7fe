# SPDX-License-Identifier: ISC
# What is installed and how it is packaged: the manual page, the copyright
# file and the changelog, and CPack's .deb and .rpm
# ("cpack --config build/CPackConfig.cmake"; the .rpm where rpmbuild is
# installed). The date of the commit built stands for every date in them,
# so that the same source gives the same bytes.
include(GNUInstallDirs)
include(${PROJECT_SOURCE_DIR}/cmake/release.cmake)

# Sets `out` to the time of the commit built, in seconds since 1970:
# SOURCE_DATE_EPOCH when the builder sets it, else what a release tarball
# carries, else git's. Empty when none of them knows.
function(aclstrip_source_date_epoch out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch $ENV{SOURCE_DATE_EPOCH})
  elseif(aclstrip_release_epoch MATCHES "^[0-9]+$")
    set(epoch ${aclstrip_release_epoch})
  else()
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND git rev-parse --path-format=absolute --git-path logs/HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE head_log
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(head_log AND EXISTS "${head_log}")
      # A new commit configures again, for its own date.
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch "")
  endif()
  set(${out} "${epoch}" PARENT_SCOPE)
endfunction()

# Sets `out` to "Name <address>" of whoever builds the packages: Debian's
# DEBFULLNAME and DEBEMAIL when set (DEBEMAIL may hold "Name <address>"
# itself), else the author of the commit built, from a release tarball or
# from git.
function(aclstrip_default_maintainer out)
  if(DEFINED ENV{DEBEMAIL} AND ("$ENV{DEBEMAIL}" MATCHES "<" OR NOT DEFINED ENV{DEBFULLNAME}))
    set(maintainer "$ENV{DEBEMAIL}")
  elseif(DEFINED ENV{DEBEMAIL})
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  elseif(NOT aclstrip_release_author MATCHES "Format:")
    set(maintainer "${aclstrip_release_author}")
  else()
    execute_process(COMMAND git log -1 "--format=%an <%ae>" WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE maintainer OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  set(${out} "${maintainer}" PARENT_SCOPE)
endfunction()

# The LICENSE step. Sets ACLSTRIP_COPYRIGHT to the holders of LICENSE's
# copyright line, and ACLSTRIP_LICENSE_TEXT to its terms as the paragraph of
# a Debian control field: each line indented by one space, a blank line as
# " .". The title and the copyright line are fields of their own.
function(aclstrip_license_fields license_file)
  file(READ ${license_file} license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${license}")
  set(ACLSTRIP_COPYRIGHT "${CMAKE_MATCH_1}" PARENT_SCOPE)
  string(REGEX REPLACE "^ISC License\n+Copyright[^\n]*\n+" "" license "${license}")
  string(REGEX REPLACE "\n+$" "" license "${license}")
  string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " license " ${license}")
  set(ACLSTRIP_LICENSE_TEXT "${license}" PARENT_SCOPE)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license_file})
endfunction()

# Writes `output` from `template` less the comment that heads it, with the
# @NAME@ settings of the caller filled in.
function(aclstrip_package_doc template output)
  file(READ ${template} text)
  string(REGEX REPLACE "^(#[^\n]*\n)+" "" text "${text}")
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${template})
endfunction()

# The changelog step. Writes the changelog in Debian's format to `output`
# and the same entry in the RPM's format to `rpm_output`.
function(aclstrip_changelogs template output rpm_output)
  aclstrip_package_doc(${template} ${output})
  file(READ ${output} changes)
  string(REGEX MATCH "\n\n(.*)\n\n -- " changes "${changes}")
  string(REPLACE "\n    " "\n  " changes "${CMAKE_MATCH_1}")
  string(REPLACE "  * " "- " changes "${changes}")
  string(TIMESTAMP rpm_date "%a %b %d %Y" UTC)
  file(CONFIGURE OUTPUT ${rpm_output} CONTENT
    "* ${rpm_date} ${ACLSTRIP_PACKAGE_MAINTAINER} - ${PROJECT_VERSION}-1\n${changes}\n")
endfunction()

aclstrip_source_date_epoch(source_date_epoch)
if(NOT source_date_epoch)
  message(WARNING "no git history, release tarball or SOURCE_DATE_EPOCH: the packages take today's date")
  string(TIMESTAMP source_date_epoch "%s" UTC)
endif()
# string(TIMESTAMP) and cpack read it from the environment.
set(ENV{SOURCE_DATE_EPOCH} ${source_date_epoch})
string(TIMESTAMP ACLSTRIP_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP ACLSTRIP_MANUAL_DATE "%Y-%m-%d" UTC)

aclstrip_default_maintainer(maintainer)
set(ACLSTRIP_PACKAGE_MAINTAINER "${maintainer}" CACHE STRING
  "Name <address> for the packages' Maintainer and Packager fields, the changelog and the manual page")
if(ACLSTRIP_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  set(ACLSTRIP_BUG_CONTACT "${ACLSTRIP_PACKAGE_MAINTAINER}")
else()
  message(WARNING "set ACLSTRIP_PACKAGE_MAINTAINER to \"Name <address>\" for the packages")
  set(ACLSTRIP_BUG_CONTACT "the maintainer of the package that installed aclstrip")
endif()

# The manual page names whom to report bugs to, where the copyright file is
# installed (under the configured prefix here, and under the prefix installed
# to by the install step below), and holds README.md's section on how DNs
# are matched.
string(REPLACE "-" "\\-" ACLSTRIP_MANUAL_COPYRIGHT "${CMAKE_INSTALL_FULL_DOCDIR}/copyright")
include(${PROJECT_SOURCE_DIR}/cmake/dn_rules.cmake)
aclstrip_dn_rules_roff(${PROJECT_SOURCE_DIR}/README.md ACLSTRIP_DN_RULES)
configure_file(doc/aclstrip.1.in aclstrip.1 @ONLY)
add_custom_command(OUTPUT aclstrip.1.gz
  COMMAND gzip -9 -n -c aclstrip.1 > aclstrip.1.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/aclstrip.1)
add_custom_target(manual ALL DEPENDS aclstrip.1.gz)

aclstrip_license_fields(${PROJECT_SOURCE_DIR}/LICENSE)
aclstrip_package_doc(packaging/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright)
aclstrip_changelogs(packaging/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog
  ${CMAKE_CURRENT_BINARY_DIR}/rpm_changelog)
add_custom_command(OUTPUT changelog.gz
  COMMAND gzip -9 -n -c changelog > changelog.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog)
add_custom_target(package_docs ALL DEPENDS changelog.gz)

install(TARGETS aclstrip RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cmake --install --strip, and the packages) also drops
# the compiler's .comment and .note sections, as Debian's packaging does.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/aclstrip\" COMMAND_ERROR_IS_FATAL ANY)
endif()")
# "cmake --install --prefix" and cpack choose the prefix after the build.
install(CODE "set(aclstrip_manual_dir \"${CMAKE_CURRENT_BINARY_DIR}\")
set(aclstrip_docdir \"${CMAKE_INSTALL_DOCDIR}\")
set(aclstrip_mandir \"${CMAKE_INSTALL_MANDIR}\")
set(aclstrip_configured_docdir \"${CMAKE_INSTALL_FULL_DOCDIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_manual.cmake)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

find_program(RPMBUILD rpmbuild)
if(RPMBUILD)
  set(CPACK_GENERATOR DEB RPM)
else()
  set(CPACK_GENERATOR DEB)
  message(STATUS "no rpmbuild: cpack makes the .deb only")
endif()
set(CPACK_PACKAGE_NAME aclstrip)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the aclstrip authors")
set(CPACK_PACKAGE_CONTACT "${ACLSTRIP_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "keep only the access-control and ownership lines that an LDIF entry set itself")
set(CPACK_PACKAGE_DESCRIPTION "aclstrip reads an LDIF export of the earlier release of the directory server
and writes the same entries, keeping each entry's access-control and ownership
lines only where they were set on that entry itself, so that inherited rights
do not become explicit when the data is loaded into the new release.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The packages' directories, and the .deb's members, are rwxr-xr-x and
# rw-r--r-- whatever the builder's umask.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/staged_directories.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_member_modes.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ACLSTRIP_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The manual page's recipes check the output with ldapadd.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ldap-utils)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE ISC)
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_SUMMARY
  "Keep only the access-control and ownership lines that an LDIF entry set itself")
set(CPACK_RPM_DEFAULT_DIR_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_RPM_USER_FILELIST "%license /usr/${CMAKE_INSTALL_DOCDIR}/copyright")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
# The build host's name would otherwise be recorded in the package. The
# suggestion goes in here as CPack 3.25 takes Debian's rpmbuild for one that
# cannot write it.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${ACLSTRIP_PACKAGE_MAINTAINER}
%define _buildhost reproducible
Suggests: openldap-clients
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1")
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_CURRENT_BINARY_DIR}/rpm_changelog)
# cpack itself dates the packages by the commit too.
file(CONFIGURE OUTPUT cpack_options.cmake CONTENT
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${source_date_epoch})\nendif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_options.cmake)
include(CPack)
