# The protections each platform expects of a program, for every target of a GCC build (the
# program, its tests and the benchmarks' baselines alike, so that a benchmark still compares
# like with like). tests/release/ reads them back from the built binaries.
#
# Linux: what Debian builds its own packages with (dpkg-buildflags with hardening=+all),
# plus stack-clash and control-flow protection, which newer Debian releases add by default.
# PIE comes with Debian's compiler, and is asked for here where another one does not default
# to it.
# Windows (MinGW-w64): ASLR with high entropy and DEP, which the linker sets by default and
# are named here so that they stay; the stack protector and fortified string functions,
# whose runtime (libssp) links statically: the executable still imports only the system's
# known libraries. libssp seeds its guard at start-up through CryptAcquireContextA and
# CryptGenRandom (advapi32). Measured against the build without it (bench/run.sh startup
# --compare-with): start-up 1.05x in two runs, where the same code against itself reads
# 1.04x (noise); working set +0.56 MB (1.02x); 10 KB more.
if(MSVC OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

# For the compilers, not the resource compiler. _FORTIFY_SOURCE needs an optimising build
# (without one glibc warns, and warnings are errors for our targets).
set(_tessik_code "$<COMPILE_LANGUAGE:C,CXX>")
set(_tessik_optimised "$<AND:${_tessik_code},$<NOT:$<CONFIG:Debug>>>")

if(MINGW)
  add_compile_options("$<${_tessik_code}:-fstack-protector-strong>" "$<${_tessik_optimised}:-D_FORTIFY_SOURCE=2>")
  # The driver adds -lssp for the protector; -static makes it libssp.a in every binary, the
  # tests' libraries too, which are planted beside a program alone and must not bring
  # libssp-0.dll. A link option rather than the toolchain's *_LINKER_FLAGS_INIT, which a build
  # folder configured before would never pick up.
  add_link_options(-static -fstack-protector-strong
                   LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat)
  return()
endif()

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

set(_tessik_compile -fstack-protector-strong -fstack-clash-protection -fcf-protection
                    -Wformat -Werror=format-security -Wdate-time -D_FORTIFY_SOURCE=2)
set(_tessik_link -Wl,-z,relro -Wl,-z,now)

# Debian's own list, where dpkg-buildflags is there: a flag it gives replaces ours of the same
# kind (a stronger _FORTIFY_SOURCE level on a later release), one we lack is added.
find_program(TESSIK_DPKG_BUILDFLAGS dpkg-buildflags)
if(TESSIK_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${TESSIK_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      continue()
    endif()
    separate_arguments(_flags UNIX_COMMAND "${_flags}")
    foreach(flag IN LISTS _flags)
      # Only the hardening ones: optimisation, debug information and the path map are the
      # build type's and Reproducible.cmake's business.
      if(NOT flag MATCHES "^(-fstack-protector|-fstack-clash|-fcf-protection|-mbranch-protection|-D_FORTIFY_SOURCE|-U_FORTIFY_SOURCE|-Wformat|-Werror=format|-Wdate-time|-Wl,-z,)")
        continue()
      endif()
      string(REGEX REPLACE "=.*$" "" key "${flag}")
      if(flag MATCHES "^-fstack-protector")
        set(key -fstack-protector)
      endif()
      if(kind STREQUAL "LDFLAGS")
        list(FILTER _tessik_link EXCLUDE REGEX "^${key}(=|$)")
        list(APPEND _tessik_link ${flag})
      else()
        string(REPLACE "+" "\\+" key_regex "${key}")
        list(FILTER _tessik_compile EXCLUDE REGEX "^${key_regex}(=|-strong|-all|$)")
        list(APPEND _tessik_compile ${flag})
      endif()
    endforeach()
  endforeach()
endif()
list(REMOVE_DUPLICATES _tessik_compile)
list(REMOVE_DUPLICATES _tessik_link)

foreach(flag IN LISTS _tessik_compile)
  if(flag MATCHES "^-[DU]_FORTIFY_SOURCE")
    add_compile_options("$<${_tessik_optimised}:${flag}>")
  else()
    add_compile_options("$<${_tessik_code}:${flag}>")
  endif()
endforeach()
# PIE: Debian's compiler makes it by default, so these change nothing there.
add_compile_options("$<${_tessik_code}:-fPIE>")
add_link_options(${_tessik_link} "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>")
message(STATUS "Hardening: ${_tessik_compile} ${_tessik_link} (PIE)")
