# The install tree: the shared library with the compression plug-in beside it,
# the header, the tool, a CMake package (tarn::tarn), a pkg-config file, on
# Windows the .def file and an import library that MSVC links (tarn.lib), and
# the licence with the tree's own README, the changelog and the interface.
# Every path in it is relative, so the tree works wherever it is copied.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tarn EXPORT tarnTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tarn DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# tarn channels, a library above tarn's, ships beside it (its header is in
# include/tarn with tarn's).
install(TARGETS tarn_channels
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The loader looks for the plug-in in the game's current directory; beside the
# library is where a game's installer finds it (bin/ on Windows, next to the DLL).
if(WIN32)
  set(TARN_PLUGIN_DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  set(TARN_PLUGIN_DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(TARGETS cmprss LIBRARY DESTINATION ${TARN_PLUGIN_DESTINATION})

# The tool finds the library of its own tree.
if(NOT WIN32)
  file(RELATIVE_PATH tarn_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(tarn_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${tarn_bin_to_lib}")
endif()
install(TARGETS tarn_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  # MSVC links against an import library in its own short format; LLVM's
  # dlltool writes it from the same .def file that the DLL is linked with
  # (GNU dlltool's objects are refused by a /SAFESEH link on x86).
  find_program(TARN_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(tarn_machine i386:x86-64)
    set(TARN_WINDOWS_KIND 64-bit)  # the README's words
    set(TARN_WINDOWS_GAMES x64)
  else()
    set(tarn_machine i386)
    set(TARN_WINDOWS_KIND 32-bit)
    set(TARN_WINDOWS_GAMES x86)
  endif()
  set(tarn_def ${PROJECT_SOURCE_DIR}/src/api/tarn.def)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/lib/tarn.lib
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
    COMMAND ${TARN_LLVM_DLLTOOL} -m ${tarn_machine} -d ${tarn_def} -D tarn.dll -l ${CMAKE_BINARY_DIR}/lib/tarn.lib
    DEPENDS ${tarn_def}
    COMMENT "Writing the MSVC import library tarn.lib")
  add_custom_target(tarn_msvc_import_library ALL DEPENDS ${CMAKE_BINARY_DIR}/lib/tarn.lib)
  install(FILES ${CMAKE_BINARY_DIR}/lib/tarn.lib ${tarn_def} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(tarn_readme README.windows.md.in)
else()
  set(tarn_readme README.linux.md.in)
endif()

# The tree's README is its own: what the tree holds and how a game links it
# (the repository's README is about building tarn).
configure_file(${PROJECT_SOURCE_DIR}/docs/package/${tarn_readme} ${CMAKE_BINARY_DIR}/package/README.md @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/package/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/docs/api.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(TARN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarn)
install(EXPORT tarnTargets NAMESPACE tarn:: DESTINATION ${TARN_CMAKE_DIR})
set(tarn_config_body [[
# tarn::tarn, the shared library and its header. tarn_COMPRESSION_PLUGIN is the
# path of CMPRSS01.DLL, to be copied into the game's directory.
@PACKAGE_INIT@
include("${CMAKE_CURRENT_LIST_DIR}/tarnTargets.cmake")
set_and_check(tarn_COMPRESSION_PLUGIN "@PACKAGE_TARN_PLUGIN_DESTINATION@/CMPRSS01.DLL")
]])
set(tarn_config_paths TARN_PLUGIN_DESTINATION)
if(WIN32)
  # The exported target names MinGW's import library (lib/libtarn.dll.a); a
  # consumer compiled by the MSVC family (cl, clang-cl, clang for a
  # *-windows-msvc target) links tarn.lib instead, in its linker's own format.
  set(TARN_MSVC_IMPORT_LIBRARY ${CMAKE_INSTALL_LIBDIR}/tarn.lib)
  list(APPEND tarn_config_paths TARN_MSVC_IMPORT_LIBRARY)
  string(APPEND tarn_config_body [[
# The MSVC family links tarn.lib; MinGW, the exported libtarn.dll.a.
if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
  set_and_check(tarn_msvc_import_library "@PACKAGE_TARN_MSVC_IMPORT_LIBRARY@")
  get_target_property(tarn_configurations tarn::tarn IMPORTED_CONFIGURATIONS)
  foreach(tarn_configuration IN LISTS tarn_configurations)
    set_property(TARGET tarn::tarn PROPERTY IMPORTED_IMPLIB_${tarn_configuration} "${tarn_msvc_import_library}")
  endforeach()
  unset(tarn_msvc_import_library)
  unset(tarn_configurations)
  unset(tarn_configuration)
endif()
]])
endif()
string(APPEND tarn_config_body "check_required_components(tarn)\n")
file(WRITE ${CMAKE_BINARY_DIR}/tarnConfig.cmake.in "${tarn_config_body}")
configure_package_config_file(${CMAKE_BINARY_DIR}/tarnConfig.cmake.in
  ${CMAKE_BINARY_DIR}/tarnConfig.cmake INSTALL_DESTINATION ${TARN_CMAKE_DIR}
  PATH_VARS ${tarn_config_paths})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tarnConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/tarnConfig.cmake ${CMAKE_BINARY_DIR}/tarnConfigVersion.cmake
  DESTINATION ${TARN_CMAKE_DIR})

# pkg-config finds the prefix from where the file lies, not from where the
# build meant to install it.
set(TARN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH tarn_pc_to_prefix /${TARN_PC_DIR} /)
string(REGEX REPLACE "/$" "" tarn_pc_to_prefix "${tarn_pc_to_prefix}")
file(WRITE ${CMAKE_BINARY_DIR}/tarn.pc
"prefix=\${pcfiledir}/${tarn_pc_to_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: tarn
Description: ${PROJECT_DESCRIPTION}
Version: ${PROJECT_VERSION}
Libs: -L\${libdir} -ltarn
Cflags: -I\${includedir}
")
install(FILES ${CMAKE_BINARY_DIR}/tarn.pc DESTINATION ${TARN_PC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/tarn.lua
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tarn/wireshark)
