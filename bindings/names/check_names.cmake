cmake_minimum_required(VERSION 3.25)
# The bindings' names against what write_names prints from tarn.h and the
# library's lists: the whole of the Python module, and the region of Tarn.cs
# between its two marker lines. With -DUPDATE=ON, writes them instead.
#   cmake -DWRITE_NAMES=... -DPYTHON_NAMES=... -DCSHARP=... [-DUPDATE=ON] -P check_names.cmake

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

written(python python_text)
file(READ ${PYTHON_NAMES} python_now)
if(NOT python_now STREQUAL python_text)
  list(APPEND stale ${PYTHON_NAMES})
  if(UPDATE)
    file(WRITE ${PYTHON_NAMES} "${python_text}")
  endif()
endif()

written(csharp csharp_text)
file(READ ${CSHARP} cs_now)
string(FIND "${cs_now}" "${begin}" at_begin)
string(FIND "${cs_now}" "${end}" at_end)
if(at_begin EQUAL -1 OR at_end EQUAL -1)
  message(FATAL_ERROR "${CSHARP} has no region between \"// <names>\" and \"// </names>\"")
endif()
string(LENGTH "${begin}" begin_length)
math(EXPR inside "${at_begin} + ${begin_length}")
math(EXPR inside_length "${at_end} - ${inside}")
string(SUBSTRING "${cs_now}" ${inside} ${inside_length} cs_region)
if(NOT cs_region STREQUAL csharp_text)
  list(APPEND stale ${CSHARP})
  if(UPDATE)
    string(SUBSTRING "${cs_now}" 0 ${inside} head)
    string(SUBSTRING "${cs_now}" ${at_end} -1 tail)
    file(WRITE ${CSHARP} "${head}${csharp_text}${tail}")
  endif()
endif()

if(stale AND NOT UPDATE)
  string(REPLACE ";" "\n  " stale "${stale}")
  message(FATAL_ERROR "the bindings' names differ from tarn.h and the library's lists in\n  ${stale}\n"
    "write them again with: cmake --build <build> --target binding_names")
endif()
