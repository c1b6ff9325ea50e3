# The Debian packages `vxfercl` (the client) and `vxfer-server` (the reference server), built by
# CPack from this tree:   cmake --build build --target package
# Their install rules belong to the components `client` and `server` and are left out of a plain
# `cmake --install`, which keeps laying out the one folder the README describes.
#
# The client's packaged layout: the program folder is /usr/lib/vxfercl, where VXFERCL finds its
# files beside itself as always; the files that are configuration or that runs write are links
# from there to their proper places, so that members of group vxfer can run every routine:
#   VXFERWN.CFC -> /var/lib/vxfercl/VXFERWN.CFC   active configuration, which D -C replaces as
#                                                 any member of group vxfer; at first a link
#                                                 (made by postinst) to the packaged
#                                                 /etc/vxfercl/VXFERWN.CFC (conffile)
#   VXFERWN.CFG -> /var/lib/vxfercl/VXFERWN.CFG   what D -C leaves in place of a plain
#                                                 configuration, so nothing lands in the folder
#   VXFERWN.KEY -> /etc/vxfercl/VXFERWN.KEY       keys file (conffile, root:vxfer 0640)
#   VXFERWN.CFH -> /var/lib/vxfercl/VXFERWN.CFH   authentication file (folder root:vxfer 2770)
#   VXFERCL.LOG -> /var/log/vxfercl/VXFERCL.LOG   log (root:vxfer 0660)
#   registry    -> /var/lib/vxfercl/registry      registry folder of routine I
# and /usr/bin/VXFERCL -> ../lib/vxfercl/VXFERCL puts the command on the PATH.

set(VXFER_DEB_RELEASE 1)
set(VXFER_DEB_VERSION "${PROJECT_VERSION}-${VXFER_DEB_RELEASE}")
set(VXFER_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(VXFER_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/packaging)
set(VXFER_CLIENT_FOLDER usr/lib/vxfercl)

# Manual pages and the changelog, compressed as Debian keeps them (no name, no time stamp).
configure_file(${VXFER_PACKAGING_DIR}/changelog ${VXFER_PACKAGE_STAGE}/changelog @ONLY)
set(VXFER_PACKAGE_GZ_FILES)
function(vxfer_gzip_for_package source name)
  set(output ${VXFER_PACKAGE_STAGE}/${name})
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${source} ${output}
    DEPENDS ${source} VERBATIM)
  list(APPEND VXFER_PACKAGE_GZ_FILES ${output})
  set(VXFER_PACKAGE_GZ_FILES ${VXFER_PACKAGE_GZ_FILES} PARENT_SCOPE)
endfunction()
vxfer_gzip_for_package(${PROJECT_SOURCE_DIR}/doc/man/VXFERCL.1 VXFERCL.1.gz)
vxfer_gzip_for_package(${PROJECT_SOURCE_DIR}/doc/man/vxfer-server.8 vxfer-server.8.gz)
vxfer_gzip_for_package(${VXFER_PACKAGE_STAGE}/changelog changelog.Debian.gz)
add_custom_target(vxfer_package_files ALL DEPENDS ${VXFER_PACKAGE_GZ_FILES})

# The links of the client's layout, made once here and installed as links.
set(VXFER_CLIENT_LINKS ${VXFER_PACKAGE_STAGE}/client-links)
file(MAKE_DIRECTORY ${VXFER_CLIENT_LINKS}/${VXFER_CLIENT_FOLDER} ${VXFER_CLIENT_LINKS}/usr/bin)
foreach(pair
    "VXFERWN.CFC=/var/lib/vxfercl/VXFERWN.CFC" "VXFERWN.CFG=/var/lib/vxfercl/VXFERWN.CFG"
    "VXFERWN.KEY=/etc/vxfercl/VXFERWN.KEY"
    "VXFERWN.CFH=/var/lib/vxfercl/VXFERWN.CFH" "VXFERCL.LOG=/var/log/vxfercl/VXFERCL.LOG"
    "registry=/var/lib/vxfercl/registry")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 target)
  file(CREATE_LINK ${target} ${VXFER_CLIENT_LINKS}/${VXFER_CLIENT_FOLDER}/${name} SYMBOLIC)
endforeach()
file(CREATE_LINK ../lib/vxfercl/VXFERCL ${VXFER_CLIENT_LINKS}/usr/bin/VXFERCL SYMBOLIC)

# The client.
install(TARGETS VXFERCL RUNTIME DESTINATION ${VXFER_CLIENT_FOLDER}
  COMPONENT client EXCLUDE_FROM_ALL)
install(TARGETS izip_zip izip_unz LIBRARY DESTINATION ${VXFER_CLIENT_FOLDER}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  COMPONENT client EXCLUDE_FROM_ALL)
install(DIRECTORY ${VXFER_CLIENT_LINKS}/ DESTINATION .
  COMPONENT client EXCLUDE_FROM_ALL)
install(FILES ${VXFER_BIN_DIR}/VXFERWN.CFC DESTINATION etc/vxfercl
  COMPONENT client EXCLUDE_FROM_ALL)
# Group vxfer gets read access to the keys file in the maintainer script, never the world.
install(FILES ${PROJECT_SOURCE_DIR}/etc/demo/VXFERWN.KEY DESTINATION etc/vxfercl
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ COMPONENT client EXCLUDE_FROM_ALL)
install(FILES ${VXFER_PACKAGE_STAGE}/VXFERCL.1.gz DESTINATION usr/share/man/man1
  COMPONENT client EXCLUDE_FROM_ALL)
install(FILES ${VXFER_PACKAGING_DIR}/copyright ${VXFER_PACKAGE_STAGE}/changelog.Debian.gz
  ${VXFER_PACKAGING_DIR}/vxfercl/README.Debian
  DESTINATION usr/share/doc/vxfercl COMPONENT client EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/etc/VXFERWN.CFG DESTINATION usr/share/doc/vxfercl/examples
  COMPONENT client EXCLUDE_FROM_ALL)
# An example batch job (run with sh; README.Debian shows how), and the log's rotation.
install(FILES ${VXFER_PACKAGING_DIR}/vxfercl/examples/vxfercl-batch
  DESTINATION usr/share/doc/vxfercl/examples COMPONENT client EXCLUDE_FROM_ALL)
install(FILES ${VXFER_PACKAGING_DIR}/vxfercl/logrotate DESTINATION etc/logrotate.d
  RENAME vxfercl COMPONENT client EXCLUDE_FROM_ALL)
install(FILES ${VXFER_PACKAGING_DIR}/vxfercl/lintian-overrides DESTINATION usr/share/lintian/overrides
  RENAME vxfercl COMPONENT client EXCLUDE_FROM_ALL)

# The reference server.
install(TARGETS vxfer-server RUNTIME DESTINATION usr/sbin COMPONENT server EXCLUDE_FROM_ALL)
install(FILES ${VXFER_PACKAGING_DIR}/systemd/vxfer-server.service DESTINATION lib/systemd/system
  COMPONENT server EXCLUDE_FROM_ALL)
install(FILES ${VXFER_PACKAGING_DIR}/vxfer-server/default DESTINATION etc/default
  RENAME vxfer-server COMPONENT server EXCLUDE_FROM_ALL)
install(FILES ${VXFER_PACKAGE_STAGE}/vxfer-server.8.gz DESTINATION usr/share/man/man8
  COMPONENT server EXCLUDE_FROM_ALL)
install(FILES ${VXFER_PACKAGING_DIR}/copyright ${VXFER_PACKAGE_STAGE}/changelog.Debian.gz
  DESTINATION usr/share/doc/vxfer-server COMPONENT server EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vxfer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VXFER maintainers <maintainers@vxfer.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VXFER_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME vxfercl)
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_CLIENT_DESCRIPTION
  "batch file-transfer client of the Quorvel file-transfer server
VXFERCL exchanges files with the file-transfer server of the central
authority: one routine per run (log on, send, receive, verify, download,
test, install, zip), one result message and an exit code that batch
scripts test. Members of group vxfer run it.")
set(CPACK_DEBIAN_CLIENT_PACKAGE_CONTROL_EXTRA
  "${VXFER_PACKAGING_DIR}/vxfercl/conffiles;${VXFER_PACKAGING_DIR}/vxfercl/postinst;${VXFER_PACKAGING_DIR}/vxfercl/postrm")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME vxfer-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_DESCRIPTION
  "reference file-transfer server for VXFERCL
vxfer-server serves VXFERCL's sessions on one machine: logons, sends,
verifications and tests, with its operators and received files in a
state folder. It runs as a systemd service under an account of its own,
and holds the tools that make key pairs and enciphered configurations.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  "${VXFER_PACKAGING_DIR}/vxfer-server/conffiles;${VXFER_PACKAGING_DIR}/vxfer-server/postinst;${VXFER_PACKAGING_DIR}/vxfer-server/prerm;${VXFER_PACKAGING_DIR}/vxfer-server/postrm")

include(CPack)
