cmake_minimum_required(VERSION 3.25)
# Installs the build into a temporary prefix, moves the tree (it must not
# depend on where it was installed), then uses it as a game developer would:
# a CMake project with find_package(tarn), a compile from pkg-config's flags,
# the installed tool, and on Windows a program linked the MSVC way against
# tarn.lib. Every program built is run.
#   cmake -DBUILD=... -DWORK=... -DSOURCE=... -DVERSION=... -DGENERATOR=...
#         -DCC=... -DPKG_CONFIG=... [-DCFLAGS=... -DLDFLAGS=...] [-DWINDOWS=ON -DTOOLCHAIN=... -DEMULATOR=...
#         -DCLANG=... -DLLD_LINK=... -DMSVC_TARGET=...] -P check_install.cmake

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n  ${ARGN}\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
run("install" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/staged)
file(RENAME ${WORK}/staged ${WORK}/tree)
set(P ${WORK}/tree)

if(WINDOWS)
  set(exe .exe)
  set(expected bin/tarn.dll bin/CMPRSS01.DLL bin/tarn.exe lib/libtarn.dll.a lib/tarn.lib lib/tarn.def)
  set(out_dir ${P}/bin)  # beside tarn.dll, where a game's programs load it from
else()
  set(exe "")
  set(expected lib/libtarn.so lib/CMPRSS01.DLL bin/tarn)
  set(out_dir ${WORK})
endif()
list(APPEND expected include/tarn/tarn.h lib/cmake/tarn/tarnConfig.cmake lib/pkgconfig/tarn.pc
  share/doc/tarn/LICENSE share/doc/tarn/api.md)
foreach(f IN LISTS expected)
  if(NOT EXISTS ${P}/${f})
    message(FATAL_ERROR "the install tree has no ${f}")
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

# the installed tool finds the installed library
run("the installed tool" ${EMULATOR} ${P}/bin/tarn${exe} --version)
if(NOT run_output MATCHES "tarn ${VERSION}" OR NOT run_output MATCHES "library ${VERSION}")
  message(FATAL_ERROR "tarn --version printed:\n${run_output}")
endif()

# MSVC: its ABI and its linker, tarn.lib and nothing else
if(WINDOWS AND CLANG AND LLD_LINK)
  run("compiling for MSVC" ${CLANG} --target=${MSVC_TARGET} -ffreestanding -I${P}/include
    -c ${SOURCE}/consumer/msvc_consumer.c -o ${WORK}/msvc_consumer.obj)
  run("linking against tarn.lib" ${LLD_LINK} /nologo /entry:consumer_entry /nodefaultlib /subsystem:console
    ${WORK}/msvc_consumer.obj ${P}/lib/tarn.lib /out:${out_dir}/consumer_msvc.exe)
  run("running the MSVC consumer" ${EMULATOR} ${out_dir}/consumer_msvc.exe)
endif()
message(STATUS "the install tree at ${P} works")
