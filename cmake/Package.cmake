# Packaging, after the install rules: the files that set up the services'
# users and folders, the package's copyright and changelog, stripped programs
# and libraries with their debug info split out by build id, and the .deb
# that cpack -G DEB makes from the build folder.
set(VELKOR_DEB_PREFIX /usr)
set(VELKOR_DEB_MAINTAINER "Korvath <${VELKOR_ABOUT_SUPPORT_ADDRESS}>")

install(FILES ${PROJECT_SOURCE_DIR}/packaging/sysusers.conf DESTINATION lib/sysusers.d
  RENAME velkor.conf)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tmpfiles.conf DESTINATION lib/tmpfiles.d
  RENAME velkor.conf)

configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright
  @ONLY)
# Written once per build folder: the date is when the folder was made.
if(NOT EXISTS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/changelog
    "velkor (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Version ${PROJECT_VERSION}.\n\n"
    " -- ${VELKOR_DEB_MAINTAINER}  ${date}\n")
  execute_process(COMMAND ${VELKOR_GZIP} -9nf ${CMAKE_BINARY_DIR}/packaging/changelog
    COMMAND_ERROR_IS_FATAL ANY)
endif()
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION share/doc/velkor)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION share/doc/velkor-gui COMPONENT gui)

# The sanitizer builds install their files as built: their reports need the
# symbols. The last install rule, so that it finds every file installed.
if(NOT VELKOR_SANITIZE AND NOT VELKOR_TSAN)
  install(CODE "set(VELKOR_OBJCOPY \"${CMAKE_OBJCOPY}\")" ALL_COMPONENTS)
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake ALL_COMPONENTS)
endif()

foreach(package velkor velkor-gui)
  foreach(script postinst prerm postrm)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/${package}.${script}.in
      ${CMAKE_BINARY_DIR}/packaging/${package}/${script} @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
  endforeach()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Korvath)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELKOR_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELKOR_ABOUT_WEB_ADDRESS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Installed with DESTDIR, so that the prefix written into the units is /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${VELKOR_DEB_PREFIX})
set(CPACK_PACKAGING_INSTALL_PREFIX ${VELKOR_DEB_PREFIX})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Two packages: velkor, all a cash server without a display needs (no Qt or
# X library), and velkor-gui, what needs Qt, on top of it.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL core man gui gui-man)
set(CPACK_COMPONENT_CORE_GROUP velkor)
set(CPACK_COMPONENT_MAN_GROUP velkor)
set(CPACK_COMPONENT_GUI_GROUP velkor-gui)
set(CPACK_COMPONENT_GUI-MAN_GROUP velkor-gui)

set(CPACK_DEBIAN_VELKOR_PACKAGE_NAME velkor)
set(CPACK_DEBIAN_VELKOR_DESCRIPTION
  "driver of fiscal cash registers
The driver of Korvath's fiscal cash registers as an in-process automation
server (libvelkor.so), the COM runtime its clients link (libvelkor-com.so)
with the headers and pkg-config file of programs of one's own, the tools
that register it and run scripts against it, the PPP net service, the USB
network adapter and a device emulator. It needs no display: the dialogs,
the sharing server and the test and setup programs are in velkor-gui.")
set(CPACK_DEBIAN_VELKOR_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/velkor/postinst
  ${CMAKE_BINARY_DIR}/packaging/velkor/prerm ${CMAKE_BINARY_DIR}/packaging/velkor/postrm)

set(CPACK_DEBIAN_VELKOR-GUI_PACKAGE_NAME velkor-gui)
set(CPACK_DEBIAN_VELKOR-GUI_DESCRIPTION
  "driver of fiscal cash registers: dialogs, sharing server, test programs
The parts of the fiscal cash register driver that use Qt: the driver's
dialogs and property pages (libvelkor-ui.so), the sharing server Velhost,
the test program Velprobe and the registration wizard Velwizard.")
set(CPACK_DEBIAN_VELKOR-GUI_PACKAGE_DEPENDS "velkor (= ${PROJECT_VERSION})")
# Qt's own texts (dialog buttons, file dialogs) in the user's language.
set(CPACK_DEBIAN_VELKOR-GUI_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_VELKOR-GUI_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/packaging/velkor-gui/postinst
  ${CMAKE_BINARY_DIR}/packaging/velkor-gui/prerm ${CMAKE_BINARY_DIR}/packaging/velkor-gui/postrm)

# The debug info of each goes into its -dbgsym beside it.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageDebug.cmake)
include(CPack)

# The package is built and checked in the normal build only; cpack installs
# from this build folder too, so the test holds the install tests' lock.
if(VELKOR_TESTS AND NOT VELKOR_SANITIZE AND NOT VELKOR_TSAN)
  add_test(NAME PackageTest.TheDebPackageInstallsAndPurgesCleanly
    COMMAND ${PROJECT_SOURCE_DIR}/library/tests/package-test.sh ${CMAKE_BINARY_DIR}
      ${PROJECT_VERSION})
  set_tests_properties(PackageTest.TheDebPackageInstallsAndPurgesCleanly PROPERTIES TIMEOUT 300
    RESOURCE_LOCK velkor_install)
  add_test(NAME PackageTest.SplitDebugInfoOfTheInstalledFiles
    COMMAND ${PROJECT_SOURCE_DIR}/library/tests/split-debug-test.sh ${PROJECT_SOURCE_DIR}
      ${CMAKE_OBJCOPY} $<TARGET_FILE:velkor-regsvr>)
  set_tests_properties(PackageTest.SplitDebugInfoOfTheInstalledFiles PROPERTIES TIMEOUT 60)
endif()
