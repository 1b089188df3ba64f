# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS): the debugging symbols' package,
# as CPack writes it, lists its files in md5sums under the staging folder's absolute path, and has no
# documentation folder. It is rebuilt with the paths relative, as dpkg reads them, and
# usr/share/doc/frundak-dbgsym as a link to the program's own (copyright, changelog), as Debian's
# -dbgsym packages have it.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "-dbgsym_.*\\.ddeb$")
    continue()
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-fix")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(STRINGS "${tree}/DEBIAN/md5sums" lines)
  set(fixed "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^([0-9a-f]+)  .*/(usr/lib/debug/.*)$" "\\1  \\2" line "${line}")
    string(APPEND fixed "${line}\n")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${fixed}")
  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK frundak "${tree}/usr/share/doc/frundak-dbgsym" SYMBOLIC)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${tree}" "${package}" OUTPUT_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
