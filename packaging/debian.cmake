# Installation and the Debian package: karven and karven-sim in /usr/bin, a desktop entry and
# icons in the hicolor theme for each, the udev rule that lets the group karven reach the
# board, and a postinst that creates that group.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/karven.desktop ${CMAKE_CURRENT_LIST_DIR}/karven-sim.desktop
  DESTINATION share/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/60-karven.rules DESTINATION lib/udev/rules.d)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME karven)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "switches the 192 output channels of a multiplexer on a PCI-DIO24D/H board")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "KARVEN drives an external multiplexer hanging on a PCI 24-line digital I/O board\n\
(PCI-DIO24D/H): one window with 192 channel indicators, three clock line buttons and a\n\
command box. karven runs on the board; karven-sim runs on a simulated board and\n\
multiplexer.")
set(CPACK_PACKAGE_CONTACT "KARVEN developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The Qt 6 libraries come from the binaries' own links; the window system plugins do not.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst
  ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
