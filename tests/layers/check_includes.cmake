cmake_minimum_required(VERSION 3.25)
# The direction of the library's dependencies, checked on every include.
#   cmake -DROOT=<source dir> -P check_includes.cmake
#
# Each folder of src/ may include "<prefix>/..." only for the prefixes listed
# for it: a folder name allows the whole folder, a path allows that one
# header (the folder's CMakeLists.txt says why). "tarn" is the public
# header. From the top down, as README's layout section writes them:
#   api -> discovery host client -> messaging -> state -> transport queue
#       -> diagnostics -> protocol threads -> platform
# messaging (the ends of the rings) serves the roles and knows none of them.
# diagnostics (the trace and its counters) is fed from every layer above it
# and names message types through the catalogue. threads (the one helper of
# every thread the library starts) lies below every layer that starts or
# holds a thread, the trace writer's included.
set(common         diagnostics protocol queue transport threads platform tarn)
set(rule_api       api discovery host client messaging state ${common})
set(rule_discovery discovery state ${common})
set(rule_host      host messaging state ${common})
set(rule_client    client messaging state ${common})
set(rule_messaging messaging state ${common})
set(rule_state     state queue threads tarn)
set(rule_queue     queue diagnostics platform)
set(rule_transport transport diagnostics platform tarn)
set(rule_diagnostics diagnostics protocol threads platform tarn)
set(rule_protocol  protocol platform tarn)
set(rule_threads   threads platform tarn)
set(rule_platform  platform)
set(layers api discovery host client messaging state queue transport diagnostics protocol threads platform)

# The tool is a user of the public interface: besides its own files it
# includes the public headers (tarn's and the channels'), the library's list of result names, the
# plug-in's file pattern, so that it can say when none would be found, and
# the reading of filter files (linked with its module), so that it can say
# what a file held.
set(rule_tool tarn/tarn.h tarn/channels.h api/result_codes.h transport/plugin_search.h transport/filter_file.h)

set(faults "")

function(check_file file allowed)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*(include|if|elif|ifdef|ifndef)")
  file(RELATIVE_PATH shown ${ROOT} ${file})
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(target ${CMAKE_MATCH_1})
      set(ok FALSE)
      if(target MATCHES "^([^/]+)/")
        set(prefix ${CMAKE_MATCH_1})
        if(prefix IN_LIST allowed OR target IN_LIST allowed)
          set(ok TRUE)
        endif()
      endif()
      if(NOT ok AND NOT "${TOOL_DIR}" STREQUAL "" AND NOT target MATCHES "\\.\\.")
        # A file of the folder itself, by a path from it (never out of it).
        if(EXISTS ${TOOL_DIR}/${target} OR target IN_LIST allowed)
          set(ok TRUE)
        endif()
      endif()
      if(NOT ok)
        list(APPEND faults "${shown}: #include \"${target}\"")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>" AND NOT "${SYSTEM_OK}")
      # Outside the platform halves only the C++ standard library.
      set(target ${CMAKE_MATCH_1})
      if(target MATCHES "[./]" AND NOT target IN_LIST SYSTEM_HEADERS_OK)
        list(APPEND faults "${shown}: #include <${target}> (a system header outside the platform layer)")
      endif()
    elseif(line MATCHES "#[ \t]*(if|elif|ifdef|ifndef).*(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|_MSC_VER|__MINGW)")
      if(NOT "${SYSTEM_OK}")
        list(APPEND faults "${shown}: ${line} (a platform test outside the platform layer)")
      endif()
    endif()
  endforeach()
  set(faults ${faults} PARENT_SCOPE)
endfunction()

foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources ${ROOT}/src/${layer}/*.h ${ROOT}/src/${layer}/*.cpp)
  foreach(file IN LISTS sources)
    set(SYSTEM_OK FALSE)
    if(file MATCHES "/src/platform/(posix|win32)/")
      set(SYSTEM_OK TRUE)
    endif()
    set(TOOL_DIR "")
    check_file(${file} "${rule_${layer}}")
  endforeach()
endforeach()

set(TOOL_DIR ${ROOT}/tools/tarn)
# getopt_long parses the tool's options alike on glibc and MinGW-w64.
set(SYSTEM_HEADERS_OK getopt.h)
file(GLOB_RECURSE sources ${TOOL_DIR}/*.h ${TOOL_DIR}/*.cpp)
foreach(file IN LISTS sources)
  set(SYSTEM_OK FALSE)
  if(file MATCHES "/tools/tarn/platform/(posix|win32)/")
    set(SYSTEM_OK TRUE)
  endif()
  check_file(${file} "${rule_tool}")
endforeach()

# The channels library lies above the public interface: besides its own
# files it includes tarn's public header and its own, and nothing of src/.
set(TOOL_DIR ${ROOT}/channels)
set(SYSTEM_HEADERS_OK "")
file(GLOB_RECURSE sources ${TOOL_DIR}/*.h ${TOOL_DIR}/*.cpp)
foreach(file IN LISTS sources)
  set(SYSTEM_OK FALSE)
  check_file(${file} "tarn/tarn.h;tarn/channels.h")
endforeach()

# A folder of src/ that no rule names has been added without saying where it
# stands.
file(GLOB entries LIST_DIRECTORIES true ${ROOT}/src/*)
foreach(entry IN LISTS entries)
  get_filename_component(name ${entry} NAME)
  if(IS_DIRECTORY ${entry} AND NOT name IN_LIST layers)
    list(APPEND faults "src/${name}/: a folder without a rule in check_includes.cmake")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes against the direction of the layers:\n  ${text}")
endif()
message(STATUS "includes follow the layers")
