# Install rules: the libraries, the programs and what they read beside them
# in lib/velkor, links to the programs in bin, the systemd units in
# lib/systemd/system. Test programs, benchmarks and the stand-ins are not
# installed. Nothing under the prefix is written at run time.
set(VELKOR_INSTALL_LIBDIR lib/velkor)

# What links Qt goes into the gui component, the package a machine with a
# display (or a sharing server) adds; the rest needs no Qt or X library.
set(VELKOR_GUI_TARGETS velkor-ui velhost velprobe velwizard)
function(velkor_component target out)
  if(target IN_LIST VELKOR_GUI_TARGETS)
    set(${out} gui PARENT_SCOPE)
  else()
    set(${out} core PARENT_SCOPE)
  endif()
endfunction()

foreach(lib velkor velkor-com velkor-ui velkor-dispatch)
  if(TARGET ${lib})
    set_target_properties(${lib} PROPERTIES INSTALL_RPATH "$ORIGIN")
    velkor_component(${lib} component)
    install(TARGETS ${lib} LIBRARY DESTINATION ${VELKOR_INSTALL_LIBDIR} COMPONENT ${component})
  endif()
endforeach()
install(FILES ${VELKOR_LOCALE_MO} DESTINATION ${VELKOR_INSTALL_LIBDIR}/locale/en/LC_MESSAGES)

# The programs live in lib/velkor too, beside the libraries and the
# catalogues that their own copies of the foundation read beside themselves;
# bin holds links to them, as it may hold no folders.
set(VELKOR_INSTALLED_PROGRAMS velkor-reg velkor-regsvr velkor-script velkor-emulator velhost
  vellink velwire velprobe velwizard)
# Their manual pages (NAME.1, NAME.5) lie beside their sources; the glob is
# checked again at each build, so a page added later needs no new configure.
set(VELKOR_MAN_PAGES)
foreach(program ${VELKOR_INSTALLED_PROGRAMS})
  if(NOT TARGET ${program})
    continue()
  endif()
  set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN")
  velkor_component(${program} component)
  install(TARGETS ${program} RUNTIME DESTINATION ${VELKOR_INSTALL_LIBDIR} COMPONENT ${component})
  set(link ${CMAKE_BINARY_DIR}/bin-links/${program})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin-links)
  file(CREATE_LINK ../${VELKOR_INSTALL_LIBDIR}/${program} ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION bin COMPONENT ${component})
  get_target_property(dir ${program} SOURCE_DIR)
  get_target_property(sources ${program} SOURCES)
  foreach(source ${sources})
    get_filename_component(folder ${source} DIRECTORY)
    if(NOT IS_ABSOLUTE "${folder}")
      set(folder ${dir}/${folder})
    endif()
    file(GLOB pages CONFIGURE_DEPENDS ${folder}/*.1 ${folder}/*.5)
    list(APPEND VELKOR_MAN_PAGES ${pages})
    foreach(page ${pages})
      set_property(SOURCE ${page} PROPERTY VELKOR_COMPONENT ${component})
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES VELKOR_MAN_PAGES)

# The pages compressed with gzip -9n as Debian installs them (no name or time
# stamp, so the same page gives the same file).
find_program(VELKOR_GZIP gzip REQUIRED)
set(VELKOR_MAN_OUTPUTS)
foreach(page ${VELKOR_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([15])$" "\\1" section ${name})
  set(out ${CMAKE_BINARY_DIR}/man/man${section}/${name})
  add_custom_command(OUTPUT ${out}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${page} ${out}
    COMMAND ${VELKOR_GZIP} -9nf ${out}
    DEPENDS ${page}
    COMMENT "Compressing the manual page ${name}")
  list(APPEND VELKOR_MAN_OUTPUTS ${out}.gz)
  # The pages have components of their own (man, gui-man): a test installs
  # them alone.
  get_property(component SOURCE ${page} PROPERTY VELKOR_COMPONENT)
  if(component STREQUAL gui)
    set(component gui-man)
  else()
    set(component man)
  endif()
  install(FILES ${out}.gz DESTINATION share/man/man${section} COMPONENT ${component})
endforeach()
add_custom_target(velkor_man ALL DEPENDS ${VELKOR_MAN_OUTPUTS})

# The README and the manual's pages (the folder as it is when installing),
# with the examples a program of one's own starts from.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/velkor)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/doc/ DESTINATION share/doc/velkor/doc
  FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/examples/sale.c ${PROJECT_SOURCE_DIR}/examples/sale.cpp
  ${PROJECT_SOURCE_DIR}/library/tests/ctypes_client.py DESTINATION share/doc/velkor/examples)

# velkor_install_unit(<unit file> <program>): the unit with its ExecStart at
# the installed program (the prefix is known only when installing).
function(velkor_install_unit unit program)
  get_filename_component(name ${unit} NAME)
  velkor_component(${program} component)
  install(CODE "
    set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
    file(READ \"${unit}\" text)
    string(REGEX REPLACE \"\\nExecStart=[^ \\n]*\" \"\\nExecStart=\${CMAKE_INSTALL_PREFIX}/bin/${program}\" text \"\${text}\")
    file(MAKE_DIRECTORY \"\${dest}\")
    file(WRITE \"\${dest}/${name}\" \"\${text}\")
    message(STATUS \"Installing: \${dest}/${name}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/${name}\")
  " COMPONENT ${component})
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
foreach(header ComC.h ComObj.h Dispatch.h Guid.h HResult.h OleVariant.h TypeInfo.h Unknown.h
    VarEnum.h)
  install(FILES ${PROJECT_SOURCE_DIR}/platform/com/${header}
    DESTINATION ${VELKOR_INSTALL_INCLUDEDIR}/platform/com)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/platform/registry/Registry.h
  DESTINATION ${VELKOR_INSTALL_INCLUDEDIR}/platform/registry)
install(FILES ${PROJECT_SOURCE_DIR}/foundation/DriverTypes.h
  DESTINATION ${VELKOR_INSTALL_INCLUDEDIR}/foundation)
# Under /usr (the Debian package) the file goes where pkg-config looks for
# this architecture's packages. Its prefix is found from its own place, so
# that a package unpacked into a folder builds programs of its own too.
install(CODE "
  set(pc \"\${CMAKE_INSTALL_PREFIX}/lib/pkgconfig/velkor.pc\")
  set(up ../..)
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" AND NOT \"${CMAKE_LIBRARY_ARCHITECTURE}\" STREQUAL \"\")
    set(pc \"/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig/velkor.pc\")
    set(up ../../..)
  endif()
  file(WRITE \"\$ENV{DESTDIR}\${pc}\" \"prefix=\\\${pcfiledir}/\${up}
libdir=\\\${prefix}/${VELKOR_INSTALL_LIBDIR}
includedir=\\\${prefix}/include

Name: velkor
Description: Fiscal cash register driver: the COM runtime and the driver's interfaces
Version: ${PROJECT_VERSION}
Cflags: -I\\\${includedir}/velkor
Libs: -L\\\${libdir} -Wl,-rpath,\\\${libdir} -lvelkor-com
\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${pc}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc}\")
")

# Installing and running from the prefix, and a client program built against
# it that sells a receipt, are tested in the normal build only. Every full
# install of this build folder rewrites its install_manifest.txt, which the
# install test reads back: the tests that make one hold a lock.
if(VELKOR_TESTS AND NOT VELKOR_SANITIZE AND NOT VELKOR_TSAN)
  add_test(NAME InstallTest.TheInstalledPackageRunsFromItsPrefix
    COMMAND ${PROJECT_SOURCE_DIR}/library/tests/install-test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(InstallTest.TheInstalledPackageRunsFromItsPrefix PROPERTIES TIMEOUT 300
    RESOURCE_LOCK velkor_install)
  add_test(NAME ClientTest.AProgramOfOnesOwnSellsThroughTheInstalledHeaders
    COMMAND ${PROJECT_SOURCE_DIR}/library/tests/client-test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(ClientTest.AProgramOfOnesOwnSellsThroughTheInstalledHeaders
    PROPERTIES TIMEOUT 300 RESOURCE_LOCK velkor_install)
  # The man pages only: their component has a manifest of its own.
  foreach(program ${VELKOR_INSTALLED_PROGRAMS})
    if(TARGET ${program})
      add_test(NAME ProgramsTest.${program}
        COMMAND ${PROJECT_SOURCE_DIR}/library/tests/programs-test.sh ${CMAKE_BINARY_DIR}
          $<TARGET_FILE:${program}>)
      set_tests_properties(ProgramsTest.${program} PROPERTIES TIMEOUT 120)
    endif()
  endforeach()
endif()
