# CPack's project configuration, pre- and post-build script for both packages
# (CPACK_PROJECT_CONFIG_FILE, CPACK_PRE_BUILD_SCRIPTS, CPACK_POST_BUILD_SCRIPTS): the package
# depends on the commit alone, not on the build's clock, folder, umask or user. Set up by
# tessik_reproducible_package() below.
#
# From the start, before CPack installs the files: SOURCE_DATE_EPOCH, which CPack stamps on
# every archive member, and which strip writes into the PE header of the tessik.exe it
# rewrites (else the time of packaging).
# Before the archive is written (the files are installed in CPACK_TEMPORARY_DIRECTORY):
#   folders 755 whatever the umask was (install() sets the files' own modes); for the .deb,
#   the sections of the executable that Debian's packages drop.
# After (CPACK_PACKAGE_FILES is set): the zip written anew in sorted order without owners,
# with the commit it was built from in its comment (the .deb names it in its description,
# cmake/PackagingLinux.cmake); the .deb's ar headers made independent of clock, user and umask.

# In the build: hand the settings above to CPack. Call before include(CPack).
function(tessik_reproducible_package)
  # The system's Python, as for the tests (the one on PATH may be another).
  find_program(TESSIK_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT TESSIK_PYTHON3)
    find_program(TESSIK_PYTHON3 NAMES python3 REQUIRED)
  endif()
  set(CPACK_TESSIK_SOURCE_DATE_EPOCH "${TESSIK_SOURCE_DATE_EPOCH}" PARENT_SCOPE)
  set(CPACK_TESSIK_SOURCE_COMMIT "${TESSIK_SOURCE_COMMIT}" PARENT_SCOPE)
  set(CPACK_TESSIK_PYTHON "${TESSIK_PYTHON3}" PARENT_SCOPE)
  set(CPACK_TESSIK_OBJCOPY "${CMAKE_OBJCOPY}" PARENT_SCOPE)
  set(CPACK_TESSIK_NORMALIZE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/normalize_package.py" PARENT_SCOPE)
  set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" PARENT_SCOPE)
  set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" PARENT_SCOPE)
  set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" PARENT_SCOPE)
endfunction()

if(NOT DEFINED CPACK_TESSIK_SOURCE_DATE_EPOCH)
  return()  # included by the build: the function above is all it needs
endif()
if(NOT CPACK_TESSIK_SOURCE_DATE_EPOCH)
  message(WARNING "No SOURCE_DATE_EPOCH: this package is not reproducible")
  return()
endif()
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_TESSIK_SOURCE_DATE_EPOCH}")
if(NOT DEFINED CPACK_TEMPORARY_DIRECTORY)
  return()  # CPack's project configuration, read before it installs
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

if(NOT CPACK_PACKAGE_FILES)
  file(GLOB_RECURSE folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
  foreach(path IN LISTS folders CPACK_TEMPORARY_DIRECTORY)
    if(IS_DIRECTORY "${path}")
      file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
           GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
  if(CPACK_GENERATOR STREQUAL "DEB")
    # As Debian's dh_strip: the compilers' version notes are no use to anyone running it.
    file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*")
    foreach(program IN LISTS programs)
      run("${CPACK_TESSIK_OBJCOPY}" --remove-section=.comment --remove-section=.note "${program}")
    endforeach()
  endif()
  return()
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(CPACK_GENERATOR STREQUAL "ZIP")
    run("${CPACK_TESSIK_PYTHON}" "${CPACK_TESSIK_NORMALIZE}" zip "${package}"
        "${CPACK_TEMPORARY_DIRECTORY}" "${CPACK_TESSIK_SOURCE_DATE_EPOCH}" "${CPACK_TESSIK_SOURCE_COMMIT}")
  elseif(CPACK_GENERATOR STREQUAL "DEB")
    run("${CPACK_TESSIK_PYTHON}" "${CPACK_TESSIK_NORMALIZE}" deb "${package}" "${CPACK_TESSIK_SOURCE_DATE_EPOCH}")
  endif()
endforeach()
