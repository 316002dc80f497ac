# Packaging, after the install rules: the files that set up the services'
# users and folders, stripped programs and libraries with their debug info
# split out by build id, and the .deb that cpack -G DEB makes from the build
# folder.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/sysusers.conf DESTINATION lib/sysusers.d
  RENAME velkor.conf)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tmpfiles.conf DESTINATION lib/tmpfiles.d
  RENAME velkor.conf)

# The sanitizer builds install their files as built: their reports need the
# symbols. Must stay the last install rule.
if(NOT VELKOR_SANITIZE AND NOT VELKOR_TSAN)
  install(CODE "set(VELKOR_OBJCOPY \"${CMAKE_OBJCOPY}\")")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake)
endif()

set(VELKOR_DEB_PREFIX /usr)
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
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "driver of fiscal cash registers
 The driver of Korvath's fiscal cash registers as an in-process automation
 server (libvelkor.so) with its dialogs (libvelkor-ui.so), the COM runtime
 its clients link (libvelkor-com.so), the tools that register it and run
 scripts against it, the sharing server, the PPP net service, the USB network
 adapter, the test and setup programs, and a device emulator.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvath <${VELKOR_ABOUT_SUPPORT_ADDRESS}>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELKOR_ABOUT_WEB_ADDRESS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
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
