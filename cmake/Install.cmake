# Install rules: the libraries, the programs and what they read beside them
# in lib/velkor, links to the programs in bin, the systemd units in
# lib/systemd/system. Test programs, benchmarks and the stand-ins are not
# installed. Nothing under the prefix is written at run time.
set(VELKOR_INSTALL_LIBDIR lib/velkor)

foreach(lib velkor velkor-com velkor-ui velkor-dispatch)
  if(TARGET ${lib})
    set_target_properties(${lib} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${lib} LIBRARY DESTINATION ${VELKOR_INSTALL_LIBDIR})
  endif()
endforeach()
install(FILES ${VELKOR_LOCALE_MO} DESTINATION ${VELKOR_INSTALL_LIBDIR}/locale/en/LC_MESSAGES)

# The programs live in lib/velkor too, beside the libraries and the
# catalogues that their own copies of the foundation read beside themselves;
# bin holds links to them, as it may hold no folders.
foreach(program velkor-reg velkor-regsvr velkor-script velkor-emulator velhost vellink velwire
    velprobe velwizard)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${program} RUNTIME DESTINATION ${VELKOR_INSTALL_LIBDIR})
    set(link ${CMAKE_BINARY_DIR}/bin-links/${program})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin-links)
    file(CREATE_LINK ../${VELKOR_INSTALL_LIBDIR}/${program} ${link} SYMBOLIC)
    install(FILES ${link} DESTINATION bin)
  endif()
endforeach()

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
