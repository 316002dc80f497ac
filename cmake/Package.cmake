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

# The sanitizer builds install their files as built: their reports need the
# symbols. The last install rule, so that it finds every file installed.
if(NOT VELKOR_SANITIZE AND NOT VELKOR_TSAN)
  install(CODE "set(VELKOR_OBJCOPY \"${CMAKE_OBJCOPY}\")")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake)
endif()

foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${script}.in
    ${CMAKE_BINARY_DIR}/packaging/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Korvath)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "driver of fiscal cash registers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "The driver of Korvath's fiscal cash registers as an in-process automation
server (libvelkor.so) with its dialogs (libvelkor-ui.so), the COM runtime
its clients link (libvelkor-com.so), the tools that register it and run
scripts against it, the sharing server, the PPP net service, the USB network
adapter, the test and setup programs, and a device emulator.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELKOR_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELKOR_ABOUT_WEB_ADDRESS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts (dialog buttons, file dialogs) in the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
# Installed with DESTDIR, so that the prefix written into the units is /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${VELKOR_DEB_PREFIX})
set(CPACK_PACKAGING_INSTALL_PREFIX ${VELKOR_DEB_PREFIX})
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/postinst
  ${CMAKE_BINARY_DIR}/packaging/prerm ${CMAKE_BINARY_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The debug info goes into velkor-dbgsym beside the package.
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
