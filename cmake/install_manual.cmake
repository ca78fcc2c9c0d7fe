# SPDX-License-Identifier: ISC
# The install step of the manual page. The page names the copyright file by
# its full path, and the prefix installed to may differ from the configured
# one ("cmake --install --prefix /opt/x", and cpack's /usr), so for another
# prefix the page is written again with that prefix's path.
# Set beforehand: aclstrip_manual_dir (the build folder that holds aclstrip.1
# and aclstrip.1.gz), aclstrip_docdir and aclstrip_mandir (GNUInstallDirs'
# folders, relative to the prefix or absolute), and aclstrip_configured_docdir
# (the documentation folder that the built page names).

# full_path(OUT DIR): DIR under the prefix installed to, unless absolute.
function(full_path out dir)
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

full_path(docdir "${aclstrip_docdir}")
full_path(mandir "${aclstrip_mandir}")
set(page "${aclstrip_manual_dir}/aclstrip.1.gz")
if(NOT docdir STREQUAL aclstrip_configured_docdir)
  # A hyphen in a path is a minus sign in the page, so that it copies as
  # typed; the build wrote it so too.
  string(REPLACE "-" "\\-" built "${aclstrip_configured_docdir}/copyright")
  string(REPLACE "-" "\\-" installed "${docdir}/copyright")
  file(READ "${aclstrip_manual_dir}/aclstrip.1" text)
  string(REPLACE "${built}" "${installed}" text "${text}")
  set(page "${aclstrip_manual_dir}/installed/aclstrip.1.gz")
  file(WRITE "${aclstrip_manual_dir}/installed/aclstrip.1" "${text}")
  execute_process(COMMAND gzip -9 -n -c "${aclstrip_manual_dir}/installed/aclstrip.1"
    OUTPUT_FILE "${page}" COMMAND_ERROR_IS_FATAL ANY)
endif()
file(INSTALL DESTINATION "${mandir}/man1" TYPE FILE FILES "${page}")
