cmake_minimum_required(VERSION 3.25)
# Installs the build, stripped as it ships, into a temporary prefix, moves
# the tree (it must not depend on where it was installed), then uses it as a
# game developer would: a CMake project with find_package(tarn), with and
# without the channels component, a compile from each pkg-config file's flags,
# the installed tool, the installed examples built from their own project and
# run against each other, and on Windows a project built the MSVC way
# (check_msvc_consumer.cmake). Every program built is run.
#   cmake -DBUILD=... -DWORK=... -DSOURCE=... -DVERSION=... -DGENERATOR=...
#         -DCC=... -DPKG_CONFIG=... -DEXAMPLE_PORT=... [-DCFLAGS=... -DLDFLAGS=...] [-DWINDOWS=ON -DTOOLCHAIN=... -DEMULATOR=...
#         -DCLANG=... -DMSVC_TARGET=...] -P check_install.cmake

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n  ${ARGN}\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
run("install" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/staged --strip)
file(RENAME ${WORK}/staged ${WORK}/tree)
set(P ${WORK}/tree)

if(WINDOWS)
  set(exe .exe)
  set(expected bin/tarn.dll bin/CMPRSS01.DLL bin/tarn.exe lib/libtarn.dll.a lib/tarn.lib lib/tarn.def
    bin/tarn_channels.dll lib/libtarn_channels.dll.a lib/tarn_channels.lib lib/tarn_channels.def)
  set(out_dir ${P}/bin)  # beside tarn.dll, where a game's programs load it from
  set(libraries bin/tarn.dll bin/tarn_channels.dll)
else()
  set(exe "")
  set(expected lib/libtarn.so lib/CMPRSS01.DLL bin/tarn lib/libtarn_channels.so)
  set(out_dir ${WORK})
  set(libraries lib/libtarn.so lib/libtarn_channels.so)
endif()
set(examples share/doc/tarn/examples)
list(APPEND expected include/tarn/tarn.h include/tarn/channels.h lib/cmake/tarn/tarnConfig.cmake
  lib/pkgconfig/tarn.pc lib/pkgconfig/tarn_channels.pc share/doc/tarn/LICENSE share/doc/tarn/README.md
  share/doc/tarn/api.md share/doc/tarn/channels.md ${examples}/CMakeLists.txt ${examples}/example_host.c
  ${examples}/example_client.c ${examples}/example_chat.c ${examples}/frame_clock.h ${examples}/join_session.h
  ${examples}/run_pair.sh ${examples}/run_chat.sh)
foreach(f IN LISTS expected)
  if(NOT EXISTS ${P}/${f})
    message(FATAL_ERROR "the install tree has no ${f}")
  endif()
endforeach()

# Stripped: the shipped libraries carry no debugging sections, so each is
# smaller than the one built with them.
# The build puts every library and program into its bin/.
foreach(library IN LISTS libraries)
  get_filename_component(library_name ${library} NAME)
  get_filename_component(built ${BUILD}/bin/${library_name} REALPATH)
  get_filename_component(shipped ${P}/${library} REALPATH)
  file(SIZE ${built} built_size)
  file(SIZE ${shipped} shipped_size)
  if(NOT shipped_size LESS built_size)
    message(FATAL_ERROR "the installed ${library} (${shipped_size} bytes) is not stripped: the build's has ${built_size}")
  endif()
endforeach()

# find_package(tarn)
# A cross build searches only its target's root, so it names the package's
# directory, as a cross-compiling user would.
if(TOOLCHAIN)
  set(find -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -Dtarn_DIR=${P}/lib/cmake/tarn)
else()
  set(find -DCMAKE_PREFIX_PATH=${P})
endif()
run("configuring the find_package consumer" ${CMAKE_COMMAND} -S ${SOURCE}/consumer -B ${WORK}/cmake
  -G ${GENERATOR} ${find} -DTARN_EXPECTED_VERSION=${VERSION} "-DCMAKE_C_FLAGS=${CFLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LDFLAGS}"
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${out_dir})
run("building the find_package consumer" ${CMAKE_COMMAND} --build ${WORK}/cmake)
if(WINDOWS)
  # MinGW links its own import libraries; the .lib files are for the MSVC family.
  foreach(linked_name IN ITEMS tarn tarn_channels)
    file(READ ${WORK}/cmake/${linked_name}_linked.txt linked)
    if(NOT linked MATCHES "/lib/lib${linked_name}\\.dll\\.a$")
      message(FATAL_ERROR "the package links ${linked} for MinGW, not lib/lib${linked_name}.dll.a")
    endif()
  endforeach()
endif()
run("running the find_package consumer" ${EMULATOR} ${out_dir}/consumer_cmake${exe})
run("running the find_package channels consumer" ${EMULATOR} ${out_dir}/channels_consumer_cmake${exe})

# pkg-config, with only the install tree to search: tarn alone, and the
# channels library, whose file brings tarn's flags (Requires)
set(pc ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${P}/lib/pkgconfig PKG_CONFIG_PATH= ${PKG_CONFIG})
separate_arguments(build_flags UNIX_COMMAND "${CFLAGS} ${LDFLAGS}")
foreach(module IN ITEMS tarn tarn_channels)
  run("pkg-config" ${pc} --cflags --libs ${module})
  separate_arguments(flags UNIX_COMMAND "${run_output}")
  run("pkg-config" ${pc} --variable=libdir ${module})
  string(STRIP "${run_output}" libdir)
  set(rpath "")
  if(NOT WINDOWS)
    set(rpath -Wl,-rpath,${libdir})
  endif()
  if(module STREQUAL "tarn")
    set(consumer consumer)
  else()
    set(consumer channels_consumer)
  endif()
  run("compiling with ${module}.pc's flags" ${CC} ${build_flags} ${SOURCE}/consumer/${consumer}.c
    -DTARN_EXPECTED_VERSION="${VERSION}" ${flags} ${rpath} -o ${out_dir}/${consumer}_pc${exe})
  run("running the ${module}.pc consumer" ${EMULATOR} ${out_dir}/${consumer}_pc${exe})
endforeach()

# the installed examples, from their own project, against each other
run("configuring the installed examples" ${CMAKE_COMMAND} -S ${P}/${examples} -B ${WORK}/examples
  -G ${GENERATOR} ${find} "-DCMAKE_C_FLAGS=${CFLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LDFLAGS}"
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${out_dir})
run("building the installed examples" ${CMAKE_COMMAND} --build ${WORK}/examples)
math(EXPR example_client_port "${EXAMPLE_PORT} + 1000")
# An empty argument would be dropped from the command: env runs a native pair.
set(runner env)
if(EMULATOR)
  set(runner ${EMULATOR})
endif()
run("running the installed examples" sh ${P}/${examples}/run_pair.sh ${runner} ${out_dir}/example_host${exe}
  ${out_dir}/example_client${exe} ${EXAMPLE_PORT} ${example_client_port})
run("running the installed chat" sh ${P}/${examples}/run_chat.sh ${runner} ${out_dir}/example_chat${exe}
  ${EXAMPLE_PORT} ${example_client_port} tester "a line from the installed tree")

# the installed tool finds the installed library
run("the installed tool" ${EMULATOR} ${P}/bin/tarn${exe} --version)
if(NOT run_output MATCHES "tarn ${VERSION}" OR NOT run_output MATCHES "library ${VERSION}")
  message(FATAL_ERROR "tarn --version printed:\n${run_output}")
endif()

# MSVC: a project with MSVC's command line, its ABI and its linker finds the
# same package, which gives it tarn_channels.lib and tarn.lib
if(WINDOWS AND CLANG)
  run("the MSVC consumer" ${CMAKE_COMMAND} -DTREE=${P} -DWORK=${WORK}/msvc -DSOURCE=${SOURCE}
    -DVERSION=${VERSION} -DGENERATOR=${GENERATOR} -DCLANG=${CLANG} -DFRONTEND=cl
    -DMSVC_TARGET=${MSVC_TARGET} -DEMULATOR=${EMULATOR} -P ${SOURCE}/check_msvc_consumer.cmake)
endif()
message(STATUS "the install tree at ${P} works")
