# The install tree: the shared library with the compression plug-in beside it,
# tarn channels' library beside both, the headers, the tool, a CMake package
# (tarn::tarn, and tarn::channels, also as the component `channels`), a
# pkg-config file for each library, on Windows their .def files and import
# libraries that MSVC links (tarn.lib, tarn_channels.lib), and the licence
# with the tree's own README, the changelog and the interfaces.
# Every path in it is relative, so the tree works wherever it is copied.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tarn EXPORT tarnTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tarn DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# tarn channels, a library above tarn's, ships beside it (its header is in
# include/tarn with tarn's), in the same CMake package: tarn::channels.
set_target_properties(tarn_channels PROPERTIES EXPORT_NAME channels)
install(TARGETS tarn_channels EXPORT tarnTargets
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
  # One import library per DLL, each from the .def file that the DLL is
  # linked with, which bears its name.
  set(tarn_msvc_import_libraries "")
  foreach(dll_def ${PROJECT_SOURCE_DIR}/src/api/tarn.def ${PROJECT_SOURCE_DIR}/channels/tarn_channels.def)
    get_filename_component(dll ${dll_def} NAME_WE)
    set(dll_lib ${CMAKE_BINARY_DIR}/lib/${dll}.lib)
    add_custom_command(OUTPUT ${dll_lib}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
      COMMAND ${TARN_LLVM_DLLTOOL} -m ${tarn_machine} -d ${dll_def} -D ${dll}.dll -l ${dll_lib}
      DEPENDS ${dll_def}
      COMMENT "Writing the MSVC import library ${dll}.lib")
    list(APPEND tarn_msvc_import_libraries ${dll_lib})
    install(FILES ${dll_lib} ${dll_def} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endforeach()
  add_custom_target(tarn_msvc_import_library ALL DEPENDS ${tarn_msvc_import_libraries})
  set(tarn_readme README.windows.md.in)
else()
  set(tarn_readme README.linux.md.in)
endif()

# The tree's README is its own: what the tree holds and how a game links it
# (the repository's README is about building tarn).
configure_file(${PROJECT_SOURCE_DIR}/docs/package/${tarn_readme} ${CMAKE_BINARY_DIR}/package/README.md @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/package/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/docs/api.md ${PROJECT_SOURCE_DIR}/docs/channels.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(TARN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarn)
install(EXPORT tarnTargets NAMESPACE tarn:: DESTINATION ${TARN_CMAKE_DIR})
set(tarn_config_body [[
# tarn::tarn, the shared library and its header; tarn::channels, the library
# of tarn channels (tarn/channels.h), which links tarn::tarn. Both are always
# there; `channels` is also a component, so that
# find_package(tarn COMPONENTS channels) says what a game needs.
# tarn_COMPRESSION_PLUGIN is the path of CMPRSS01.DLL, to be copied into the
# game's directory.
@PACKAGE_INIT@
include("${CMAKE_CURRENT_LIST_DIR}/tarnTargets.cmake")
set_and_check(tarn_COMPRESSION_PLUGIN "@PACKAGE_TARN_PLUGIN_DESTINATION@/CMPRSS01.DLL")
set(tarn_channels_FOUND TRUE)
]])
set(tarn_config_paths TARN_PLUGIN_DESTINATION)
if(WIN32)
  # The exported targets name MinGW's import libraries (lib/libtarn.dll.a,
  # lib/libtarn_channels.dll.a); a consumer compiled by the MSVC family (cl,
  # clang-cl, clang for a *-windows-msvc target) links the .lib of the same
  # name as each DLL instead, in its linker's own format.
  set(TARN_MSVC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  list(APPEND tarn_config_paths TARN_MSVC_LIBDIR)
  string(APPEND tarn_config_body [[
# The MSVC family links tarn.lib and tarn_channels.lib; MinGW, the exported
# libtarn.dll.a and libtarn_channels.dll.a.
if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
  foreach(tarn_target IN ITEMS tarn::tarn tarn::channels)
    get_target_property(tarn_configurations ${tarn_target} IMPORTED_CONFIGURATIONS)
    foreach(tarn_configuration IN LISTS tarn_configurations)
      get_target_property(tarn_dll ${tarn_target} IMPORTED_LOCATION_${tarn_configuration})
      get_filename_component(tarn_dll "${tarn_dll}" NAME_WE)
      set_and_check(tarn_msvc_import_library "@PACKAGE_TARN_MSVC_LIBDIR@/${tarn_dll}.lib")
      set_property(TARGET ${tarn_target} PROPERTY IMPORTED_IMPLIB_${tarn_configuration} "${tarn_msvc_import_library}")
    endforeach()
  endforeach()
  unset(tarn_msvc_import_library)
  unset(tarn_configurations)
  unset(tarn_configuration)
  unset(tarn_target)
  unset(tarn_dll)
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
# tarn_pkg_config(NAME DESCRIPTION LIBS EXTRA): writes and installs NAME.pc.
function(tarn_pkg_config name description libs extra)
  file(WRITE ${CMAKE_BINARY_DIR}/${name}.pc
"prefix=\${pcfiledir}/${tarn_pc_to_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: ${name}
Description: ${description}
Version: ${PROJECT_VERSION}
${extra}Libs: -L\${libdir} ${libs}
Cflags: -I\${includedir}
")
  install(FILES ${CMAKE_BINARY_DIR}/${name}.pc DESTINATION ${TARN_PC_DIR})
endfunction()
tarn_pkg_config(tarn "${PROJECT_DESCRIPTION}" -ltarn "")
# channels.h includes tarn.h, and a game that uses channels calls tarn's own
# functions too: tarn's flags come with it.
tarn_pkg_config(tarn_channels "Reliable, ordered and split messages over tarn" -ltarn_channels
  "Requires: tarn = ${PROJECT_VERSION}\n")
install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/tarn.lua
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tarn/wireshark)
