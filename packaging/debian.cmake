# Installation and the Debian package: karven and karven-sim in /usr/bin, a desktop entry,
# AppStream metainfo, a manual page and icons in the hicolor theme for each, the udev rule that
# lets the group karven reach the board, a postinst that creates that group, the system
# service karven.service with its options in /etc/default/karven and its user from sysusers.d,
# the copyright file and the changelog.
#
# The project has no mail domain of its own yet. Until it has one, the maintainer's address and
# the AppStream component IDs use the reserved domain karven.invalid, which can never reach a
# stranger; change both here, together, once the project owns a domain.
set(KARVEN_MAINTAINER "KARVEN developers <maintainers@karven.invalid>")
set(KARVEN_APPSTREAM_PREFIX invalid.karven)

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(staged ${PROJECT_BINARY_DIR}/packaging)
find_program(GZIP gzip REQUIRED)

# Manual pages: each page takes the options, the operator's commands and the remote commands
# from the shared parts, with the project's version in them.
foreach(part options operation remote)
  file(READ ${packaging}/man/${part}.man text)
  string(CONFIGURE "${text}" text @ONLY)
  string(TOUPPER ${part} PART)
  string(STRIP "${text}" KARVEN_MAN_${PART})
endforeach()
set(compressed)
foreach(page karven.1 karven-sim.1)
  configure_file(${packaging}/man/${page}.in ${staged}/${page} @ONLY)
  list(APPEND compressed ${page})
endforeach()
configure_file(${packaging}/changelog.in ${staged}/changelog @ONLY)
list(APPEND compressed changelog)

# Compressed as Debian wants them: best level, no name or time stamp, so builds are identical.
set(outputs)
foreach(file ${compressed})
  add_custom_command(OUTPUT ${staged}/${file}.gz
    COMMAND ${GZIP} -9n -c ${file} > ${file}.gz
    DEPENDS ${staged}/${file}
    WORKING_DIRECTORY ${staged}
    VERBATIM)
  list(APPEND outputs ${staged}/${file}.gz)
endforeach()
add_custom_target(karven-docs ALL DEPENDS ${outputs})

foreach(program karven karven-sim)
  string(REPLACE - _ component ${program})
  set(KARVEN_APPSTREAM_ID ${KARVEN_APPSTREAM_PREFIX}.${component})
  configure_file(${packaging}/${program}.metainfo.xml.in
    ${staged}/${KARVEN_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${staged}/${KARVEN_APPSTREAM_ID}.metainfo.xml DESTINATION share/metainfo)
  install(FILES ${staged}/${program}.1.gz DESTINATION share/man/man1)
endforeach()

# The installed programs without the compilers' ident strings (the C runtime's start files bring
# them even where our own code has none); the package's strip removes the rest.
install(CODE "
  foreach(program karven karven-sim)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")

install(FILES ${packaging}/karven.desktop ${packaging}/karven-sim.desktop
  DESTINATION share/applications)
install(FILES ${packaging}/60-karven.rules DESTINATION lib/udev/rules.d)
install(FILES ${packaging}/service/karven.service DESTINATION lib/systemd/system)
install(FILES ${packaging}/service/karven.sysusers DESTINATION lib/sysusers.d RENAME karven.conf)
install(FILES ${packaging}/service/karven.default DESTINATION /etc/default RENAME karven)
install(FILES ${packaging}/copyright ${staged}/changelog.gz DESTINATION share/doc/karven)
# What lintian is told of the package on purpose.
install(FILES ${packaging}/lintian-overrides DESTINATION share/lintian/overrides RENAME karven)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME karven)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "switches the 192 output channels of a multiplexer on a PCI-DIO24D/H board")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "KARVEN drives an external multiplexer hanging on a PCI 24-line digital I/O\n\
board (PCI-DIO24D/H): one window with 192 channel indicators, three clock line\n\
buttons and a command box. Test scripts can drive it too, with SCPI commands\n\
over TCP: raw sockets or VXI-11 (VISA's TCPIP::host::inst0::INSTR).\n\
.\n\
karven runs on the board; karven-sim runs on a simulated board and\n\
multiplexer, without hardware.")
set(CPACK_PACKAGE_CONTACT "${KARVEN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KARVEN_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt 6 libraries come from the binaries' own links; the window system plugins do not.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Avahi client library is loaded at run time, so the shared-library scan does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libavahi-client3")
# VXI-11 clients find the program through the portmapper; discovery tools find its services
# through the machine's DNS-SD responder.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "rpcbind, avahi-daemon")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/postinst ${packaging}/prerm ${packaging}/postrm
    ${packaging}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
