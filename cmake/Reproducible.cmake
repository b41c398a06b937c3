# Builds of one commit give the same bytes wherever and whenever they run:
#
# - one time for everything that records one: SOURCE_DATE_EPOCH from the environment, else
#   the commit's time (git log -1 --format=%ct). TESSIK_SOURCE_DATE_EPOCH holds it; the
#   packages (cmake/ReproduciblePackage.cmake) and the PE header's time stamp take it.
# - no build folder in the objects: the source and build folders are mapped to fixed names.
# - archives with sorted members, fixed times, owners and modes: ReproduciblePackage.cmake.
#
# tests/release/ builds one commit twice and compares the results byte for byte.

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(TESSIK_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  set(TESSIK_SOURCE_DATE_EPOCH "")
  if(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE TESSIK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE _rc ERROR_QUIET)
    if(NOT _rc EQUAL 0)
      set(TESSIK_SOURCE_DATE_EPOCH "")
    endif()
    # A new commit must reach the next build without a manual configure: this worktree's
    # reflog changes with every commit and checkout.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path logs/HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE _reflog OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_reflog AND EXISTS "${_reflog}")
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_reflog}")
    endif()
  endif()
endif()
if(NOT TESSIK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(WARNING "Neither SOURCE_DATE_EPOCH nor a git commit gives the build's time: "
                  "the packages carry the current time and are not reproducible.")
  set(TESSIK_SOURCE_DATE_EPOCH "")
else()
  message(STATUS "SOURCE_DATE_EPOCH: ${TESSIK_SOURCE_DATE_EPOCH}")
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
