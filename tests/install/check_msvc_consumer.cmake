cmake_minimum_required(VERSION 3.25)
# A CMake project built by the MSVC family (msvc_toolchain.cmake) finds a
# tree's package with find_package(tarn): tarn::channels and tarn::tarn must
# hand its linker tarn_channels.lib and tarn.lib, and the program, put beside
# the DLLs, must run. FRONTEND is cl
# (clang-cl, MSVC's command line) or gnu (clang for the MSVC target).
#   cmake -DTREE=... -DWORK=... -DSOURCE=<tests/install> -DVERSION=... -DGENERATOR=...
#         -DCLANG=... -DFRONTEND=cl|gnu -DMSVC_TARGET=... -DEMULATOR=... -P check_msvc_consumer.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(compiler ${CLANG})
if(FRONTEND STREQUAL "cl")
  # clang takes MSVC's command line when it is called as clang-cl.
  set(compiler ${WORK}/clang-cl)
  file(CREATE_LINK ${CLANG} ${compiler} SYMBOLIC)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/consumer -B ${WORK}/build -G ${GENERATOR}
    -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/msvc_toolchain.cmake -DCMAKE_C_COMPILER=${compiler}
    -DTARN_MSVC_TARGET=${MSVC_TARGET} -Dtarn_DIR=${TREE}/lib/cmake/tarn -DTARN_EXPECTED_VERSION=${VERSION}
    # A Debug build would call the C runtime's checks.
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${TREE}/bin
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build COMMAND_ERROR_IS_FATAL ANY)
foreach(linked_name IN ITEMS tarn tarn_channels)
  file(READ ${WORK}/build/${linked_name}_linked.txt linked)
  if(NOT linked MATCHES "/lib/${linked_name}\\.lib$")
    message(FATAL_ERROR "the package links ${linked} for the MSVC family, not lib/${linked_name}.lib")
  endif()
endforeach()
# Wine's helpers keep whatever output they inherit open: give them a file.
execute_process(COMMAND ${EMULATOR} ${TREE}/bin/consumer_msvc.exe INPUT_FILE /dev/null
  OUTPUT_FILE ${WORK}/run.log ERROR_FILE ${WORK}/run.log RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(READ ${WORK}/run.log log)
  message(FATAL_ERROR "the MSVC consumer (${FRONTEND}) exited ${rc}:\n${log}")
endif()
message(STATUS "the MSVC consumer (${FRONTEND}, ${MSVC_TARGET}) links tarn_channels.lib and tarn.lib and runs")
