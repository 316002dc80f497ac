# Install rules: the libraries and what they read beside them in lib/velkor,
# the programs in bin, the systemd units in lib/systemd/system. Test programs,
# benchmarks and the stand-ins are not installed. Nothing under the prefix is
# written at run time.
set(VELKOR_INSTALL_LIBDIR lib/velkor)

foreach(lib velkor velkor-com velkor-ui velkor-dispatch)
  if(TARGET ${lib})
    set_target_properties(${lib} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${lib} LIBRARY DESTINATION ${VELKOR_INSTALL_LIBDIR})
  endif()
endforeach()
install(FILES ${VELKOR_LOCALE_MO} DESTINATION ${VELKOR_INSTALL_LIBDIR}/locale/en/LC_MESSAGES)

foreach(program velkor-reg velkor-regsvr velkor-script velkor-emulator velhost vellink velwire
    velprobe velwizard)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${VELKOR_INSTALL_LIBDIR}")
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
# The programs' own copies of the foundation read the driver's texts beside
# themselves too.
install(FILES ${VELKOR_LOCALE_MO} DESTINATION bin/locale/en/LC_MESSAGES)

# velkor_install_unit(<unit file> <program>): the unit with its ExecStart at
# the installed program (the prefix is known only when installing).
function(velkor_install_unit unit program)
  get_filename_component(name ${unit} NAME)
  install(CODE "
    set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
    file(READ \"${unit}\" text)
    string(REGEX REPLACE \"\\nExecStart=[^ \\n]*\" \"\\nExecStart=\${CMAKE_INSTALL_PREFIX}/bin/${program}\" text \"\${text}\")
    file(MAKE_DIRECTORY \"\${dest}\")
    file(WRITE \"\${dest}/${name}\" \"\${text}\")
    message(STATUS \"Installing: \${dest}/${name}\")
  ")
endfunction()
if(TARGET velhost AND EXISTS ${PROJECT_SOURCE_DIR}/server/velhost.service)
  velkor_install_unit(${PROJECT_SOURCE_DIR}/server/velhost.service velhost)
endif()
if(TARGET vellink AND EXISTS ${PROJECT_SOURCE_DIR}/pppservice/vellinkservice.service)
  velkor_install_unit(${PROJECT_SOURCE_DIR}/pppservice/vellinkservice.service vellink)
endif()
if(TARGET velwire AND EXISTS ${PROJECT_SOURCE_DIR}/ncmdriver/velwire@.service)
  velkor_install_unit(${PROJECT_SOURCE_DIR}/ncmdriver/velwire@.service velwire)
  install(FILES ${PROJECT_SOURCE_DIR}/ncmdriver/90-velwire.rules DESTINATION lib/udev/rules.d)
endif()

# Installing and running from the prefix is tested in the normal build only.
if(VELKOR_TESTS AND NOT VELKOR_SANITIZE AND NOT VELKOR_TSAN)
  add_test(NAME InstallTest.TheInstalledPackageRunsFromItsPrefix
    COMMAND ${PROJECT_SOURCE_DIR}/library/tests/install-test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(InstallTest.TheInstalledPackageRunsFromItsPrefix PROPERTIES TIMEOUT 300)
endif()

# Programs of one's own: the C header velkor.h (the runtime's C form and the
# interfaces' C form), the C++ interfaces with the COM layer and foundation
# headers they include, all under include/velkor, and velkor.pc, which gives
# that folder and libvelkor-com with its run path.
set(VELKOR_INSTALL_INCLUDEDIR include/velkor)
install(FILES ${PROJECT_SOURCE_DIR}/library/velkor.h DESTINATION ${VELKOR_INSTALL_INCLUDEDIR})
install(FILES
  ${PROJECT_BINARY_DIR}/automation/generated/automation/VelkorInterfaces.h
  ${PROJECT_BINARY_DIR}/automation/generated/automation/VelkorInterfacesC.h
  DESTINATION ${VELKOR_INSTALL_INCLUDEDIR}/automation)
foreach(header ComC.h ComObj.h Dispatch.h Guid.h HResult.h OleVariant.h TypeInfo.h Unknown.h)
  install(FILES ${PROJECT_SOURCE_DIR}/platform/com/${header}
    DESTINATION ${VELKOR_INSTALL_INCLUDEDIR}/platform/com)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/platform/registry/Registry.h
  DESTINATION ${VELKOR_INSTALL_INCLUDEDIR}/platform/registry)
install(FILES ${PROJECT_SOURCE_DIR}/foundation/DriverTypes.h
  DESTINATION ${VELKOR_INSTALL_INCLUDEDIR}/foundation)
# The prefix is known only when installing.
install(CODE "
  set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/pkgconfig\")
  file(MAKE_DIRECTORY \"\${dest}\")
  file(WRITE \"\${dest}/velkor.pc\" \"prefix=\${CMAKE_INSTALL_PREFIX}
libdir=\\\${prefix}/${VELKOR_INSTALL_LIBDIR}
includedir=\\\${prefix}/include

Name: velkor
Description: Fiscal cash register driver: the COM runtime and the driver's interfaces
Version: ${PROJECT_VERSION}
Cflags: -I\\\${includedir}/velkor
Libs: -L\\\${libdir} -Wl,-rpath,\\\${libdir} -lvelkor-com
\")
  message(STATUS \"Installing: \${dest}/velkor.pc\")
")

# A client program builds against the installed prefix and sells a receipt.
if(VELKOR_TESTS AND NOT VELKOR_SANITIZE AND NOT VELKOR_TSAN)
  add_test(NAME ClientTest.AProgramOfOnesOwnSellsThroughTheInstalledHeaders
    COMMAND ${PROJECT_SOURCE_DIR}/library/tests/client-test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(ClientTest.AProgramOfOnesOwnSellsThroughTheInstalledHeaders
    PROPERTIES TIMEOUT 300)
endif()
