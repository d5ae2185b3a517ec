cmake_minimum_required(VERSION 3.25)
# Installs the build, stripped as it ships, into a temporary prefix, moves
# the tree (it must not depend on where it was installed), then uses it as a
# game developer would: a CMake project with find_package(tarn), a compile
# from pkg-config's flags, the installed tool, the installed examples built
# from their own project and run against each other, and on Windows a
# project built the MSVC way (check_msvc_consumer.cmake). Every program built
# is run.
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
  set(expected bin/tarn.dll bin/CMPRSS01.DLL bin/tarn.exe lib/libtarn.dll.a lib/tarn.lib lib/tarn.def)
  set(out_dir ${P}/bin)  # beside tarn.dll, where a game's programs load it from
  set(library bin/tarn.dll)
else()
  set(exe "")
  set(expected lib/libtarn.so lib/CMPRSS01.DLL bin/tarn)
  set(out_dir ${WORK})
  set(library lib/libtarn.so)
endif()
set(examples share/doc/tarn/examples)
list(APPEND expected include/tarn/tarn.h lib/cmake/tarn/tarnConfig.cmake lib/pkgconfig/tarn.pc
  share/doc/tarn/LICENSE share/doc/tarn/README.md share/doc/tarn/api.md ${examples}/CMakeLists.txt
  ${examples}/example_host.c ${examples}/example_client.c ${examples}/frame_clock.h ${examples}/run_pair.sh)
foreach(f IN LISTS expected)
  if(NOT EXISTS ${P}/${f})
    message(FATAL_ERROR "the install tree has no ${f}")
  endif()
endforeach()

# Stripped: the shipped library carries no debugging sections, so it is
# smaller than the one built with them.
# The build puts every library and program into its bin/.
get_filename_component(library_name ${library} NAME)
get_filename_component(built ${BUILD}/bin/${library_name} REALPATH)
get_filename_component(shipped ${P}/${library} REALPATH)
file(SIZE ${built} built_size)
file(SIZE ${shipped} shipped_size)
if(NOT shipped_size LESS built_size)
  message(FATAL_ERROR "the installed ${library} (${shipped_size} bytes) is not stripped: the build's has ${built_size}")
endif()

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
  # MinGW links its own import library; tarn.lib is for the MSVC family.
  file(READ ${WORK}/cmake/tarn_linked.txt linked)
  if(NOT linked MATCHES "/lib/libtarn\\.dll\\.a$")
    message(FATAL_ERROR "tarn::tarn links ${linked} for MinGW, not lib/libtarn.dll.a")
  endif()
endif()
run("running the find_package consumer" ${EMULATOR} ${out_dir}/consumer_cmake${exe})

# pkg-config, with only the install tree to search
set(pc ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${P}/lib/pkgconfig PKG_CONFIG_PATH= ${PKG_CONFIG})
run("pkg-config" ${pc} --cflags --libs tarn)
separate_arguments(flags UNIX_COMMAND "${run_output}")
run("pkg-config" ${pc} --variable=libdir tarn)
string(STRIP "${run_output}" libdir)
set(rpath "")
if(NOT WINDOWS)
  set(rpath -Wl,-rpath,${libdir})
endif()
separate_arguments(build_flags UNIX_COMMAND "${CFLAGS} ${LDFLAGS}")
run("compiling with pkg-config's flags" ${CC} ${build_flags} ${SOURCE}/consumer/consumer.c
  -DTARN_EXPECTED_VERSION="${VERSION}" ${flags} ${rpath} -o ${out_dir}/consumer_pc${exe})
run("running the pkg-config consumer" ${EMULATOR} ${out_dir}/consumer_pc${exe})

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

# the installed tool finds the installed library
run("the installed tool" ${EMULATOR} ${P}/bin/tarn${exe} --version)
if(NOT run_output MATCHES "tarn ${VERSION}" OR NOT run_output MATCHES "library ${VERSION}")
  message(FATAL_ERROR "tarn --version printed:\n${run_output}")
endif()

# MSVC: a project with MSVC's command line, its ABI and its linker finds the
# same package, which gives it tarn.lib
if(WINDOWS AND CLANG)
  run("the MSVC consumer" ${CMAKE_COMMAND} -DTREE=${P} -DWORK=${WORK}/msvc -DSOURCE=${SOURCE}
    -DVERSION=${VERSION} -DGENERATOR=${GENERATOR} -DCLANG=${CLANG} -DFRONTEND=cl
    -DMSVC_TARGET=${MSVC_TARGET} -DEMULATOR=${EMULATOR} -P ${SOURCE}/check_msvc_consumer.cmake)
endif()
message(STATUS "the install tree at ${P} works")
