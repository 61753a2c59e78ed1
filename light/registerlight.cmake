# Install step: registers the installed light control for every user in
# the system-wide registry layer, and for the installing user unless the
# tree is staged (DESTDIR). VORN_INSTALL_BINDIR, VORN_INSTALL_LIBDIR and
# VORN_INSTALL_REGISTRYDIR are the install folders (relative to the prefix
# unless absolute), set by the install code before this script.
set(_root "$ENV{DESTDIR}")
foreach(_dir VORN_INSTALL_BINDIR VORN_INSTALL_LIBDIR VORN_INSTALL_REGISTRYDIR)
  if(NOT IS_ABSOLUTE "${${_dir}}")
    set(${_dir} "${CMAKE_INSTALL_PREFIX}/${${_dir}}")
  endif()
endforeach()
set(_regsvr "${_root}${VORN_INSTALL_BINDIR}/vornregsvr")
set(_light "${VORN_INSTALL_LIBDIR}/liblight.so")
set(_registry "${_root}${VORN_INSTALL_REGISTRYDIR}")

# The entries name the library relative to the registry folder
# (../../../lib/vorn/liblight.so), so that they hold wherever the staged
# tree is installed or unpacked.
message(STATUS "Registering: ${_registry} (the light control for every user)")
execute_process(COMMAND "${_regsvr}" --registry "${_registry}" --relative "${_root}${_light}"
                RESULT_VARIABLE _rc OUTPUT_QUIET)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "registration of ${_root}${_light} into ${_registry} failed")
endif()
file(GLOB_RECURSE _entries "${_registry}/*.reg")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${_entries})

if(NOT _root STREQUAL "")
  message(STATUS "DESTDIR is set: the light control is not registered for this user")
else()
  execute_process(COMMAND "${_regsvr}" "${_light}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(WARNING "registration of ${_light} failed; run: ${_regsvr} ${_light}")
  endif()
endif()
