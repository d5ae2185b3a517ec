cmake_minimum_required(VERSION 3.25)
# The bindings' names against what write_names prints from tarn.h,
# tarn/channels.h and the library's lists: the whole of each Python module,
# and the region of each C# file between its two marker lines. With
# -DUPDATE=ON, writes them instead.
# First, every value that tarn/channels.h defines must be one that
# write_names lists (its defines have no list of their own to share).
#   cmake -DWRITE_NAMES=... -DCHANNELS_HEADER=... -DPYTHON_NAMES=... -DPYTHON_CHANNEL_NAMES=...
#         -DCSHARP=... -DCSHARP_CHANNELS=... [-DUPDATE=ON] -P check_names.cmake

function(written form out)
  execute_process(COMMAND ${WRITE_NAMES} ${form} RESULT_VARIABLE rc OUTPUT_VARIABLE text)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "write_names ${form} failed (${rc})")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(STRINGS ${CHANNELS_HEADER} defines REGEX "^#define TARNCH_[A-Z0-9_]+ +[0-9]")
set(in_header "")
foreach(line IN LISTS defines)
  string(REGEX MATCH "TARNCH_[A-Z0-9_]+" name "${line}")
  list(APPEND in_header ${name})
endforeach()
written(listed-channels listed_text)
string(REGEX MATCHALL "[A-Z0-9_]+" listed "${listed_text}")
set(unlisted ${in_header})
list(REMOVE_ITEM unlisted ${listed})
set(gone ${listed})
list(REMOVE_ITEM gone ${in_header})
if(unlisted OR gone)
  message(FATAL_ERROR "bindings/names/write_names.cpp lists the names of ${CHANNELS_HEADER} apart from it:\n"
    "  defined there and not listed: ${unlisted}\n  listed and not defined there: ${gone}")
endif()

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
