# Builds of one commit give the same bytes wherever and whenever they run:
#
# - one time for everything that records one: SOURCE_DATE_EPOCH from the environment, else
#   the commit's time. TESSIK_SOURCE_DATE_EPOCH holds it; the packages
#   (cmake/ReproduciblePackage.cmake) and the PE header's time stamp take it.
# - the commit itself, TESSIK_SOURCE_COMMIT: the packages name it, so that a downloader's
#   check (scripts/check-release.sh) knows what to rebuild.
# - no build folder in the objects: the source and build folders are mapped to fixed names.
# - archives with sorted members, fixed times, owners and modes: ReproduciblePackage.cmake.
#
# The commit and its time come from git when this source tree is the top of a git work tree
# (a clone or a worktree), else from cmake/source-commit.txt, which `git archive` fills in
# (export-subst, .gitattributes). A tree unpacked inside some other repository takes neither
# that repository's commit nor its time.
#
# tests/release/ builds one commit twice and compares the results byte for byte.

set(TESSIK_SOURCE_COMMIT "")
set(_tessik_commit_time "")
find_package(Git QUIET)
set(_tessik_git_top "")
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE _tessik_git_top OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _rc ERROR_QUIET)
  if(_rc EQUAL 0)
    file(REAL_PATH "${_tessik_git_top}" _tessik_git_top)
  else()
    set(_tessik_git_top "")
  endif()
endif()
file(REAL_PATH "${PROJECT_SOURCE_DIR}" _tessik_source_real)
if(_tessik_git_top STREQUAL _tessik_source_real)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%H%n%ct
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE _tessik_head OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _rc ERROR_QUIET)
  if(_rc EQUAL 0 AND _tessik_head MATCHES "^([0-9a-f]+)\n([0-9]+)$")
    set(TESSIK_SOURCE_COMMIT "${CMAKE_MATCH_1}")
    set(_tessik_commit_time "${CMAKE_MATCH_2}")
  endif()
  # A new commit must reach the next build without a manual configure: this worktree's
  # reflog changes with every commit and checkout.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path logs/HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE _reflog OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(_reflog AND EXISTS "${_reflog}")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_reflog}")
  endif()
else()
  # "<commit> <commit time>" in an export; in a clone, the placeholder.
  file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/source-commit.txt" _tessik_exported LIMIT_COUNT 1)
  if(_tessik_exported MATCHES "^([0-9a-f]+) ([0-9]+)$")
    set(TESSIK_SOURCE_COMMIT "${CMAKE_MATCH_1}")
    set(_tessik_commit_time "${CMAKE_MATCH_2}")
  endif()
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(TESSIK_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(TESSIK_SOURCE_DATE_EPOCH "${_tessik_commit_time}")
endif()
if(NOT TESSIK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(WARNING "This source tree is neither a git clone of the project nor an export of one "
                  "(git archive), so no commit gives the build's time: the packages carry the "
                  "current time and are not reproducible. Set SOURCE_DATE_EPOCH to the commit's "
                  "time, `git log -1 --format=%ct <commit>` in a clone.")
  set(TESSIK_SOURCE_DATE_EPOCH "")
else()
  message(STATUS "SOURCE_DATE_EPOCH: ${TESSIK_SOURCE_DATE_EPOCH}")
endif()
if(TESSIK_SOURCE_COMMIT)
  message(STATUS "Source commit: ${TESSIK_SOURCE_COMMIT}")
else()
  message(WARNING "No git commit names this source tree: the packages name none, and "
                  "scripts/check-release.sh cannot check them.")
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # The later map wins where both match (a build folder inside the source tree).
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
                      "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")
endif()

if(MINGW AND TESSIK_SOURCE_DATE_EPOCH)
  # The linker writes SOURCE_DATE_EPOCH into the PE header instead of the current time; the
  # resource compiler writes none.
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TESSIK_SOURCE_DATE_EPOCH})
endif()
