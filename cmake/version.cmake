# The project's one version lives in include/tarn/tarn.h, where callers see it
# as TARN_VERSION_*; the build reads it from there, so the two cannot drift.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/tarn/tarn.h tarn_version_lines
  REGEX "^#define TARN_VERSION_(MAJOR|MINOR|PATCH|STRING) ")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "TARN_VERSION_${part} ([0-9]+)" _ "${tarn_version_lines}")
  set(TARN_VERSION_${part} "${CMAKE_MATCH_1}")
  if(TARN_VERSION_${part} STREQUAL "")
    message(FATAL_ERROR "tarn.h has no TARN_VERSION_${part}")
  endif()
endforeach()
set(TARN_VERSION ${TARN_VERSION_MAJOR}.${TARN_VERSION_MINOR}.${TARN_VERSION_PATCH})
string(REGEX MATCH "TARN_VERSION_STRING \"([^\"]*)\"" _ "${tarn_version_lines}")
if(NOT CMAKE_MATCH_1 STREQUAL TARN_VERSION)
  message(FATAL_ERROR "tarn.h: TARN_VERSION_STRING \"${CMAKE_MATCH_1}\" is not ${TARN_VERSION}")
endif()

# The newest entry of the changelog names the version being built, so that a
# release never ships without its entry.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md tarn_changelog_versions REGEX "^## \\[[0-9]")
list(GET tarn_changelog_versions 0 tarn_changelog_newest)
string(REGEX MATCH "^## \\[([^]]*)\\]" _ "${tarn_changelog_newest}")
if(NOT CMAKE_MATCH_1 STREQUAL TARN_VERSION)
  message(FATAL_ERROR "CHANGELOG.md: the newest entry is ${CMAKE_MATCH_1}, tarn.h says ${TARN_VERSION}")
endif()

# tarn_add_version_resource(TARGET FILE DESCRIPTION [APP])
#   Gives a Windows target a VERSIONINFO resource naming FILE (the file name
#   it ships as); APP marks a program rather than a DLL. Nothing elsewhere.
function(tarn_add_version_resource target file description)
  if(NOT WIN32)
    return()
  endif()
  set(TARN_RC_FILE ${file})
  set(TARN_RC_NAME ${target})
  set(TARN_RC_DESCRIPTION ${description})
  if(ARGN STREQUAL "APP")
    set(TARN_RC_TYPE VFT_APP)
  else()
    set(TARN_RC_TYPE VFT_DLL)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
