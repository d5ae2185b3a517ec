# Checks the export table of the built plug-in: exactly init_compression,
# compress_buffer and expand_buffer by their plain names, and on Windows no
# imports beyond the system DLLs that every machine has.
# cmake -DPLUGIN=<file> -DINSPECTOR=<nm or objdump> -DWINDOWS=<bool> -P this
cmake_minimum_required(VERSION 3.25)
set(expected compress_buffer expand_buffer init_compression)
get_filename_component(file_name "${PLUGIN}" NAME)
if(NOT file_name STREQUAL "CMPRSS01.DLL")
  message(FATAL_ERROR "plug-in file is named ${file_name}, the loader looks for CMPRSS??.DLL")
endif()

if(WINDOWS)
  execute_process(COMMAND ${INSPECTOR} -p ${PLUGIN} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${INSPECTOR} failed on ${PLUGIN}")
  endif()
  # The name pointer table lists one export per line: "[   0] compress_buffer".
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]*\\[[ 0-9]+\\][^\n]*\n)*)"
    table "${dump}")
  # Brackets would keep CMake from splitting a list, so take the names alone.
  string(REGEX REPLACE "[ \t]*\\[[ 0-9]+\\][ \t]+([^ \t\n]+)\n" "\\1;" names "${CMAKE_MATCH_1}")
  list(REMOVE_ITEM names "")
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll MATCHES "^(kernel32|msvcrt|user32|advapi32)\\.dll$")
      message(FATAL_ERROR "plug-in imports ${dll}, which a game directory need not have")
    endif()
  endforeach()
else()
  execute_process(COMMAND ${INSPECTOR} -D --defined-only ${PLUGIN}
    OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${INSPECTOR} failed on ${PLUGIN}")
  endif()
  # "0000000000001234 T compress_buffer"; symbol versions are not used.
  string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Za-z] [^\n]+" lines "${dump}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
endif()

list(SORT names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "plug-in exports [${names}], expected [${expected}]")
endif()
message(STATUS "CMPRSS01.DLL exports ${names}")
