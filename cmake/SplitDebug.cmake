# Run by cmake --install after every other rule: strips the ELF files this
# install wrote and keeps their debug info under the prefix as
# lib/debug/.build-id/NN/REST.debug, where debuggers look it up by build id.
# Only the optimised configurations are split; a Debug build installs its
# files as built.
if(NOT CMAKE_INSTALL_CONFIG_NAME MATCHES "^(RelWithDebInfo|Release|MinSizeRel)$")
  return()
endif()

# Without binutils the files stay as built, as a Debug build's do, rather
# than the install failing half-way.
if(NOT VELKOR_OBJCOPY OR NOT EXISTS "${VELKOR_OBJCOPY}")
  message(WARNING "objcopy (binutils) was not found: the files are installed with their debug "
                  "info, not stripped")
  return()
endif()

set(_velkor_debug_root "${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id")
set(_velkor_scratch "$ENV{DESTDIR}${_velkor_debug_root}/.section")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${_velkor_debug_root}")

function(_velkor_section file section out)
  file(REMOVE "${_velkor_scratch}")
  execute_process(COMMAND "${VELKOR_OBJCOPY}" -O binary "--only-section=${section}" "${file}"
                          "${_velkor_scratch}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objcopy could not read ${file}: ${err}")
  endif()
  file(READ "${_velkor_scratch}" hex HEX)
  file(REMOVE "${_velkor_scratch}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

set(_velkor_split_files "")
foreach(_velkor_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  # The list names the files without DESTDIR.
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    set(_velkor_file "$ENV{DESTDIR}${_velkor_file}")
  endif()
  if(IS_SYMLINK "${_velkor_file}" OR NOT EXISTS "${_velkor_file}"
     OR IS_DIRECTORY "${_velkor_file}")
    continue()
  endif()
  file(READ "${_velkor_file}" _velkor_magic LIMIT 4 HEX)
  if(NOT _velkor_magic STREQUAL "7f454c46")
    continue()
  endif()
  # The note: name size, descriptor size, type 3, "GNU\0", then the id.
  _velkor_section("${_velkor_file}" .note.gnu.build-id _velkor_note)
  if(NOT _velkor_note MATCHES "^04000000........03000000474e5500(..)(.+)$")
    message(FATAL_ERROR "${_velkor_file} has no build id: link it with --build-id")
  endif()
  set(_velkor_debug_name "${_velkor_debug_root}/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
  set(_velkor_debug "$ENV{DESTDIR}${_velkor_debug_name}")
  # A file left in place as up to date was split by an earlier install; its
  # debug info stays in this install's manifest.
  _velkor_section("${_velkor_file}" .gnu_debuglink _velkor_link)
  if(NOT _velkor_link STREQUAL "")
    if(EXISTS "${_velkor_debug}")
      list(APPEND _velkor_split_files "${_velkor_debug_name}")
    endif()
    continue()
  endif()
  get_filename_component(_velkor_dir "${_velkor_debug}" DIRECTORY)
  file(MAKE_DIRECTORY "${_velkor_dir}")
  execute_process(COMMAND "${VELKOR_OBJCOPY}" --only-keep-debug "${_velkor_file}" "${_velkor_debug}"
                  RESULT_VARIABLE _velkor_rc ERROR_VARIABLE _velkor_err)
  if(NOT _velkor_rc EQUAL 0)
    message(FATAL_ERROR "objcopy --only-keep-debug ${_velkor_file}: ${_velkor_err}")
  endif()
  file(CHMOD "${_velkor_debug}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # Libraries keep the symbols their relocations need; programs keep only
  # their dynamic symbols.
  if(_velkor_file MATCHES "\\.so(\\.[0-9]+)*$")
    set(_velkor_strip --strip-debug --strip-unneeded)
  else()
    set(_velkor_strip --strip-all)
  endif()
  execute_process(COMMAND "${VELKOR_OBJCOPY}" ${_velkor_strip} --remove-section=.comment
                          "--add-gnu-debuglink=${_velkor_debug}" "${_velkor_file}"
                  RESULT_VARIABLE _velkor_rc ERROR_VARIABLE _velkor_err)
  if(NOT _velkor_rc EQUAL 0)
    message(FATAL_ERROR "objcopy could not strip ${_velkor_file}: ${_velkor_err}")
  endif()
  message(STATUS "Split debug info: ${_velkor_debug}")
  list(APPEND _velkor_split_files "${_velkor_debug_name}")
endforeach()
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${_velkor_split_files})
