# Included by install(CODE) at install time: the folders that follow the install prefix given
# then ("cmake --install --prefix DIR" included), derived as GNUInstallDirs derives them.

# mfp_installed_dir(<out> <dir> [SYSCONF]): where <dir>, a folder relative to the prefix or an
# absolute one, lies once installed (DESTDIR not included). SYSCONF marks a configuration
# folder: with the prefix / or /usr it is under /, with /opt/<name> under /etc/opt/<name>.
function(mfp_installed_dir out dir)
  string(REGEX REPLACE "(.)/+$" "\\1" prefix "${CMAKE_INSTALL_PREFIX}")
  if(IS_ABSOLUTE "${dir}")
    set(result "${dir}")
  elseif(ARGN STREQUAL "SYSCONF" AND prefix MATCHES "^/(usr)?$")
    set(result "/${dir}")
  elseif(ARGN STREQUAL "SYSCONF" AND prefix MATCHES "^/opt/")
    set(result "/${dir}${prefix}")
  elseif(prefix STREQUAL "/")
    set(result "/${dir}")
  else()
    set(result "${prefix}/${dir}")
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# mfp_install_configured(<template> <name> <dir> [SYSCONF]): configures <template> with @ONLY
# at install time, `prefix` set to the install prefix, and installs it as <dir>/<name>.
function(mfp_install_configured template name dir)
  string(REGEX REPLACE "(.)/+$" "\\1" prefix "${CMAKE_INSTALL_PREFIX}")
  mfp_installed_dir(destination "${dir}" ${ARGN})
  set(configured "${MFP_INSTALL_SCRATCH_DIR}/${name}")
  configure_file("${template}" "${configured}" @ONLY)
  file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${configured}")
endfunction()
