# SPDX-License-Identifier: ISC
# Run by cpack on each package it has made. A .deb is an ar archive of
# debian-binary, control.tar.gz and data.tar.gz, and cpack writes into each
# member's header the mode its file got under the builder's umask (rw-------
# under 077). Each mode becomes rw-r--r--, as dpkg-deb writes it, so that
# the package's bytes do not depend on the umask.
set(mode_file "${CPACK_TEMPORARY_DIRECTORY}/ar_member_mode")
file(WRITE "${mode_file}" "100644  ")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  # After the 8-byte magic, each member is a 60-byte header, its data and
  # a padding byte where the data's size is odd. In the header, the mode
  # takes the 8 bytes from offset 40 and the size the 10 from offset 48.
  file(SIZE "${package}" package_size)
  set(offset 8)
  while(offset LESS package_size)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    math(EXPR mode_offset "${offset} + 40")
    execute_process(COMMAND dd "of=${package}" bs=1 seek=${mode_offset} conv=notrunc status=none
      INPUT_FILE "${mode_file}" COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
