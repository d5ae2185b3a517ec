cmake_minimum_required(VERSION 3.25)
# The bindings' names against what write_names prints from tarn.h,
# tarn/channels.h and the library's lists: the whole of each Python module,
# and the region of each C# file between its two marker lines. With
# -DUPDATE=ON, writes them instead.
#   cmake -DWRITE_NAMES=... -DPYTHON_NAMES=... -DPYTHON_CHANNEL_NAMES=... -DCSHARP=...
#         -DCSHARP_CHANNELS=... [-DUPDATE=ON] -P check_names.cmake

function(written form out)
  execute_process(COMMAND ${WRITE_NAMES} ${form} RESULT_VARIABLE rc OUTPUT_VARIABLE text)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "write_names ${form} failed (${rc})")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(begin "    // <names>\n")
set(end "    // </names>\n")
set(stale "")

# A file that is wholly written.
function(check_module form path)
  written(${form} text)
  file(READ ${path} now)
  if(NOT now STREQUAL text)
    set(stale ${stale} ${path} PARENT_SCOPE)
    if(UPDATE)
      file(WRITE ${path} "${text}")
    endif()
  endif()
endfunction()

# A file whose region between the marker lines is written.
function(check_region form path)
  written(${form} text)
  file(READ ${path} now)
  string(FIND "${now}" "${begin}" at_begin)
  string(FIND "${now}" "${end}" at_end)
  if(at_begin EQUAL -1 OR at_end EQUAL -1)
    message(FATAL_ERROR "${path} has no region between \"// <names>\" and \"// </names>\"")
  endif()
  string(LENGTH "${begin}" begin_length)
  math(EXPR inside "${at_begin} + ${begin_length}")
  math(EXPR inside_length "${at_end} - ${inside}")
  string(SUBSTRING "${now}" ${inside} ${inside_length} region)
  if(NOT region STREQUAL text)
    set(stale ${stale} ${path} PARENT_SCOPE)
    if(UPDATE)
      string(SUBSTRING "${now}" 0 ${inside} head)
      string(SUBSTRING "${now}" ${at_end} -1 tail)
      file(WRITE ${path} "${head}${text}${tail}")
    endif()
  endif()
endfunction()

check_module(python ${PYTHON_NAMES})
check_module(python-channels ${PYTHON_CHANNEL_NAMES})
check_region(csharp ${CSHARP})
check_region(csharp-channels ${CSHARP_CHANNELS})

if(stale AND NOT UPDATE)
  string(REPLACE ";" "\n  " stale "${stale}")
  message(FATAL_ERROR "the bindings' names differ from tarn.h, tarn/channels.h and the library's lists in\n"
    "  ${stale}\nwrite them again with: cmake --build <build> --target binding_names")
endif()
