# Checks the release package that `cmake --build --preset windows --target package` made.
#   cmake -DZIP=... -DEXE=<build's tessik.exe> -DSOURCE=<repo> -DVERSION=<a.b.c.d>
#         -DPE_VERSION=<pe-version tool> -DWORK=<scratch folder> -P CheckPackage.cmake
# The zip must be there and no older than the executable it packs, match its .sha256,
# hold exactly tessik.exe, README.md and LICENSE.txt in one folder named after the zip,
# with the repository's README and license, and the executable's version resource must
# give the project's version.
foreach(var ZIP EXE SOURCE VERSION PE_VERSION WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckPackage.cmake: -D${var}=... is missing")
  endif()
endforeach()

function(fail text)
  message(FATAL_ERROR "package: ${text}")
endfunction()

if(NOT EXISTS "${ZIP}")
  fail("${ZIP} is missing (cmake --build --preset windows --target package)")
endif()
if("${EXE}" IS_NEWER_THAN "${ZIP}" AND NOT "${ZIP}" IS_NEWER_THAN "${EXE}")
  fail("${ZIP} is older than ${EXE}: build the package target again")
endif()

get_filename_component(zip_name "${ZIP}" NAME)
if(NOT EXISTS "${ZIP}.sha256")
  fail("${ZIP}.sha256 is missing")
endif()
file(READ "${ZIP}.sha256" recorded)
file(SHA256 "${ZIP}" actual)
if(NOT recorded MATCHES "^${actual}  ${zip_name}\n?$")
  fail("${zip_name}.sha256 says '${recorded}', the zip's SHA-256 is ${actual}")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(ARCHIVE_EXTRACT INPUT "${ZIP}" DESTINATION "${WORK}")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${WORK}" "${WORK}/*")
list(SORT files)
string(REGEX REPLACE "\\.zip$" "" top "${zip_name}")
set(expected "${top}/LICENSE.txt" "${top}/README.md" "${top}/tessik.exe")
if(NOT files STREQUAL expected)
  fail("the zip holds '${files}', expected '${expected}'")
endif()

foreach(pair "README.md;README.md" "LICENSE.txt;LICENSE")
  list(GET pair 0 packed)
  list(GET pair 1 original)
  file(SHA256 "${WORK}/${top}/${packed}" packed_hash)
  file(SHA256 "${SOURCE}/${original}" original_hash)
  if(NOT packed_hash STREQUAL original_hash)
    fail("${packed} in the zip differs from the repository's ${original}")
  endif()
endforeach()

execute_process(COMMAND "${PE_VERSION}" "${WORK}/${top}/tessik.exe"
  RESULT_VARIABLE rc OUTPUT_VARIABLE packed_version ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  fail("reading the packed tessik.exe's version: ${error}")
endif()
if(NOT packed_version STREQUAL VERSION)
  fail("the packed tessik.exe has version ${packed_version}, the project ${VERSION}")
endif()
message(STATUS "package: ${zip_name} holds ${files}; tessik.exe version ${packed_version}")
file(REMOVE_RECURSE "${WORK}")
