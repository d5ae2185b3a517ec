cmake_minimum_required(VERSION 3.25)
# Runs one test program of the Windows build under wine, and runs it once
# more only after the one fault that wine has shown: the process crashed as it
# ended, after GoogleTest had reported every test passed. Any other failure,
# a failed test above all, fails at once, so a real flake still shows.
#   cmake -DEMULATOR=wine -DPROGRAM=<exe> [-DARGUMENTS=...] -P wine_run_once_more.cmake
separate_arguments(arguments UNIX_COMMAND "${ARGUMENTS}")

function(run_program attempt)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${arguments}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message("${out}")
  set(rc ${rc} PARENT_SCOPE)
  set(crashed_after_passing FALSE)
  if(NOT rc EQUAL 0 AND out MATCHES "\\[  PASSED  \\] [0-9]+ test" AND NOT out MATCHES "\\[  FAILED  \\]")
    set(crashed_after_passing TRUE)
  endif()
  set(crashed_after_passing ${crashed_after_passing} PARENT_SCOPE)
endfunction()

run_program(1)
if(crashed_after_passing)
  message("${PROGRAM} ended with ${rc} after all its tests passed: running it once more")
  run_program(2)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${rc}")
endif()
