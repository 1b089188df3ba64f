# Installing and packaging. `cmake --install build --prefix P` lays the board out under P; the host finds
# its plug-in and sample relative to its own place (P/bin/../lib/frundak, P/bin/../share/frundak), so any
# prefix works. `cpack -G DEB` in the build folder makes the Debian package, installed under /usr.
#
#   P/bin/frundak-host
#   P/lib/frundak/frundak.so
#   P/lib/frundak/frundak-ssh.so       the host's modules: SSH (libssh) and push (libcurl), each loaded only
#   P/lib/frundak/frundak-push.so      by the process it serves
#   P/share/frundak/config/            the sample configuration
#   P/share/doc/frundak/README.md, changelog.gz, copyright
#   P/share/doc/frundak/examples/      the page hook's recipes (README: Pages on the sysop's phone)
#   P/share/man/man1/frundak-host.1.gz, P/share/man/man5/frundak.ini.5.gz (written by the program)
#   P/lib/systemd/system/frundak.{service,socket}, frundak-ssh.socket, frundak-web.socket
#   /etc/frundak/                      the configuration to edit (a /usr install only)
#   /etc/logrotate.d/frundak           the host log's rotation (a /usr install only)

set(FRUNDAK_SAMPLE_DIR "${PROJECT_SOURCE_DIR}/config")

install(TARGETS frundak-host RUNTIME DESTINATION bin)
install(TARGETS frundak LIBRARY DESTINATION lib/frundak)
install(TARGETS frundak-ssh frundak-push LIBRARY DESTINATION lib/frundak)
install(FILES packaging/frundak.lintian-overrides DESTINATION share/lintian/overrides RENAME frundak)
install(DIRECTORY "${FRUNDAK_SAMPLE_DIR}/" DESTINATION share/frundak/config PATTERN sysops EXCLUDE
        PATTERN sysop_keys EXCLUDE)
# The changelog goes compressed, as Debian wants it: gzip -9, without a name or a time, so that two
# builds of the same sources make the same bytes (the manual pages are made so in console/app).
find_program(FRUNDAK_GZIP gzip REQUIRED)
add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
                   COMMAND "${FRUNDAK_GZIP}" -9nc "${PROJECT_SOURCE_DIR}/packaging/changelog" >
                           "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
                   DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog" VERBATIM)
add_custom_target(frundak_compressed_docs ALL DEPENDS "${PROJECT_BINARY_DIR}/packaging/changelog.gz")

install(FILES README.md packaging/copyright "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
        DESTINATION share/doc/frundak)
install(DIRECTORY packaging/examples/ DESTINATION share/doc/frundak/examples)
install(FILES ${PROJECT_BINARY_DIR}/man/frundak-host.1.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_BINARY_DIR}/man/frundak.ini.5.gz DESTINATION share/man/man5)
install(FILES packaging/frundak.socket packaging/frundak-ssh.socket packaging/frundak-web.socket
        DESTINATION lib/systemd/system)

# Every file under /etc is the sysop's: a package upgrade keeps their edits.
file(GLOB_RECURSE frundakSampleFiles RELATIVE "${FRUNDAK_SAMPLE_DIR}" CONFIGURE_DEPENDS
     "${FRUNDAK_SAMPLE_DIR}/*")
# The sysop's own files (`bash scripts/run.sh sysop-passwd NAME` writes them into the sample) never ship.
list(REMOVE_ITEM frundakSampleFiles sysops sysop_keys)
list(SORT frundakSampleFiles)
set(frundakConffiles "")
foreach(file IN LISTS frundakSampleFiles)
  string(APPEND frundakConffiles "/etc/frundak/${file}\n")
endforeach()
string(APPEND frundakConffiles "/etc/logrotate.d/frundak\n")
file(WRITE "${PROJECT_BINARY_DIR}/packaging/conffiles" "${frundakConffiles}")

# Decided when installing, not when configuring: the prefix of `cmake --install --prefix` (or the
# package's /usr) names the program in the service. Only a /usr install has /etc/frundak, where the host
# looks; a file the sysop has there already is kept as it is.
install(CODE "
  set(FRUNDAK_BINDIR \"\${CMAKE_INSTALL_PREFIX}/bin\")
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/frundak.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/frundak.service.in\" \"\${unit}\" @ONLY)
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    foreach(file ${frundakSampleFiles})
      if(EXISTS \"\$ENV{DESTDIR}/etc/frundak/\${file}\")
        message(STATUS \"Keeping: \$ENV{DESTDIR}/etc/frundak/\${file}\")
      else()
        get_filename_component(folder \"/etc/frundak/\${file}\" DIRECTORY)
        file(INSTALL \"${FRUNDAK_SAMPLE_DIR}/\${file}\" DESTINATION \"\${folder}\")
      endif()
    endforeach()
    if(NOT EXISTS \"\$ENV{DESTDIR}/etc/logrotate.d/frundak\")
      file(INSTALL \"${PROJECT_SOURCE_DIR}/packaging/frundak.logrotate\" DESTINATION \"/etc/logrotate.d\"
           RENAME frundak)
    endif()
  endif()
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME frundak)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "split-screen sysop chat and a small BBS for telnet, SSH and web")
# The extended description, in lines under 80 columns (Debian's control file folds nothing itself).
set(CPACK_PACKAGE_DESCRIPTION
    "Frundak lets the sysop of a bulletin board chat with a caller in two framed\npanes. The package holds the plug-in and frundak-host, a small multi-node BBS\nthat runs it for callers on telnet, SSH and a web page, with a systemd\nservice and its sockets.")
set(FRUNDAK_MAINTAINER "Frundak maintainers <frundak@example.org>"
    CACHE STRING "The Maintainer of the Debian package: the one who builds and ships it")
set(CPACK_PACKAGE_CONTACT "${FRUNDAK_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package's own tree is staged with DESTDIR, so that the /etc files land in /etc.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # the run-time libraries, as dpkg-shlibdeps finds them
set(CPACK_DEBIAN_PACKAGE_DEPENDS "lrzsz, adduser")
# Stripped programs; their debugging symbols in the frundak-dbgsym package beside it, found by build id.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/FixDebugPackage.cmake")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/postinst;${PROJECT_SOURCE_DIR}/packaging/prerm;${PROJECT_SOURCE_DIR}/packaging/postrm;${PROJECT_BINARY_DIR}/packaging/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
