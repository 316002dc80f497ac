# Run by cpack once the packages' files are staged, one folder a package:
# moves the split debug info out of each package into a PACKAGE-dbgsym .ddeb
# of its own beside it, as Debian's archive ships debug symbols.
set(_debug "${CPACK_PACKAGING_INSTALL_PREFIX}/lib/debug")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _arch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(_version "${CPACK_PACKAGE_VERSION}")

function(velkor_debug_package _root _package)
  set(_name "${_package}-dbgsym")
  set(_tree "${CPACK_TOPLEVEL_DIRECTORY}/${_name}")
  file(REMOVE_RECURSE "${_tree}")
  file(MAKE_DIRECTORY "${_tree}/DEBIAN" "${_tree}${CPACK_PACKAGING_INSTALL_PREFIX}/lib")
  file(RENAME "${_root}${_debug}" "${_tree}${_debug}")
  # Its copyright and changelog are the package's own.
  file(MAKE_DIRECTORY "${_tree}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc")
  file(CREATE_LINK ${_package} "${_tree}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${_name}"
       SYMBOLIC)

  file(GLOB_RECURSE _files RELATIVE "${_tree}${_debug}/.build-id" "${_tree}${_debug}/.build-id/*.debug")
  if(NOT _files)
    file(REMOVE_RECURSE "${_tree}")
    return()
  endif()
  set(_ids "")
  foreach(_file IN LISTS _files)
    string(REGEX REPLACE "^(..)/(.*)\\.debug$" "\\1\\2" _id "${_file}")
    list(APPEND _ids "${_id}")
  endforeach()
  list(SORT _ids)
  list(JOIN _ids " " _ids)

  file(GLOB_RECURSE _all LIST_DIRECTORIES false "${_tree}${_debug}/*")
  set(_size 0)
  foreach(_file IN LISTS _all)
    file(SIZE "${_file}" _bytes)
    math(EXPR _size "${_size} + (${_bytes} + 1023) / 1024")
  endforeach()
  file(WRITE "${_tree}/DEBIAN/control"
    "Package: ${_name}\n"
    "Source: ${CPACK_PACKAGE_NAME}\n"
    "Version: ${_version}\n"
    "Auto-Built-Package: debug-symbols\n"
    "Architecture: ${_arch}\n"
    "Maintainer: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}\n"
    "Installed-Size: ${_size}\n"
    "Depends: ${_package} (= ${_version})\n"
    "Section: debug\n"
    "Priority: optional\n"
    "Description: debug symbols for ${_package}\n"
    "Build-Ids: ${_ids}\n")

  set(_out "${CPACK_PACKAGE_DIRECTORY}/${_name}_${_version}_${_arch}.ddeb")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -z6 --build "${_tree}" "${_out}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${_tree}")
  message(STATUS "CPack: - package: ${_out} generated.")
endfunction()

file(GLOB _packages LIST_DIRECTORIES true RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
     "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(_package IN LISTS _packages)
  set(_root "${CPACK_TEMPORARY_DIRECTORY}/${_package}")
  if(IS_DIRECTORY "${_root}${_debug}")
    velkor_debug_package("${_root}" "${_package}")
  endif()
endforeach()
