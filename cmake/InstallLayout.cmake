# Where an installation puts things (docs/installation.md tells why).
#
# - Every destination is a folder relative to the install prefix (GNUInstallDirs), so that the
#   prefix given at install time ("cmake --install --prefix DIR") holds for all of them; the
#   configuration folders follow it as GNUInstallDirs has it (/etc for the prefix /usr), and
#   the files that name the prefix (pkg-config files) are written at install time.
# - The two libraries go to the library folder with a versioned soname (liblumascan.so.1,
#   liborvella.so.1): programs link them (public C headers and pkg-config files) as well as load
#   them at run time.
# - The package-folder helpers, the programs a firmware package links to (kestrix with
#   kestrix_cmd, fwlaunch), go to a private folder together with links to the two libraries,
#   because the tool loads the driver library from its own folder and the launcher the settings
#   library from its own. bin/ holds only programs a user starts by name.
set(MFP_LIBRARY_VERSION ${PROJECT_VERSION})
set(MFP_LIBRARY_SOVERSION 1)
set(MFP_HELPER_DIR "${CMAKE_INSTALL_LIBEXECDIR}/mfp" CACHE STRING
    "Folder of the package-folder helpers (fwlaunch, kestrix, kestrix_cmd and links to the libraries), relative to the install prefix")

# Code for install(CODE): the functions of InstallTimePaths.cmake, and `helper_dir`, `lib_dir`
# and `staged_helper_dir` (DESTDIR included) for the prefix given at install time.
set(MFP_INSTALL_FOLDERS_CODE [[
  include("@PROJECT_SOURCE_DIR@/cmake/InstallTimePaths.cmake")
  set(MFP_INSTALL_SCRATCH_DIR "@PROJECT_BINARY_DIR@/install-time")
  mfp_installed_dir(helper_dir "@MFP_HELPER_DIR@")
  mfp_installed_dir(lib_dir "@CMAKE_INSTALL_LIBDIR@")
  set(staged_helper_dir "$ENV{DESTDIR}${helper_dir}")
]])
string(CONFIGURE "${MFP_INSTALL_FOLDERS_CODE}" MFP_INSTALL_FOLDERS_CODE @ONLY)

# Programs and modules that link the libraries find them through a RUNPATH relative to their
# own folder ($ORIGIN), so that an installation works under any prefix and wherever its tree
# is unpacked. Where the library folder is one the dynamic linker searches anyway (the prefix
# /usr of a distribution's package), they carry none.
list(FIND CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" mfp_libdir_index)
if(mfp_libdir_index EQUAL -1)
  set(MFP_INSTALL_RUNPATH ON)
else()
  set(MFP_INSTALL_RUNPATH OFF)
endif()

# mfp_install_runpath(<target> <folder>): <target>, installed in <folder> (relative to the
# prefix), finds the installed libraries.
function(mfp_install_runpath target folder)
  if(NOT MFP_INSTALL_RUNPATH)
    return()
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${folder}")
    set(runpath "${CMAKE_INSTALL_FULL_LIBDIR}")
  else()
    file(RELATIVE_PATH relative "/prefix/${folder}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
    set(runpath "$ORIGIN/${relative}")
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${runpath}")
endfunction()
