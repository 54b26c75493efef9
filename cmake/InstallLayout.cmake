# Where an installation puts things (docs/installation.md tells why).
#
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

# Code for install(CODE): sets `helper_dir` and `lib_dir` to the folders as installed, DESTDIR
# included, taking the prefix given at install time ("cmake --install --prefix" is honoured).
set(MFP_INSTALL_FOLDERS_CODE [[
  set(helper_dir "@MFP_HELPER_DIR@")
  if(NOT IS_ABSOLUTE "${helper_dir}")
    set(helper_dir "${CMAKE_INSTALL_PREFIX}/${helper_dir}")
  endif()
  set(lib_dir "@CMAKE_INSTALL_LIBDIR@")
  if(NOT IS_ABSOLUTE "${lib_dir}")
    set(lib_dir "${CMAKE_INSTALL_PREFIX}/${lib_dir}")
  endif()
  set(staged_helper_dir "$ENV{DESTDIR}${helper_dir}")
]])
string(CONFIGURE "${MFP_INSTALL_FOLDERS_CODE}" MFP_INSTALL_FOLDERS_CODE @ONLY)
