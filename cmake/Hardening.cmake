# Debian's hardening flags on everything built, as dpkg-buildflags gives them with hardening=+all: a
# network daemon's programs get _FORTIFY_SOURCE (checked string and memory functions), the stack
# protector, format checks, and a relocation table made read-only at start (-z relro -z now), so that
# the package passes lintian's hardening checks. Only the hardening flags are taken: the build type
# keeps its own optimisation and debugging flags. _FORTIFY_SOURCE wants an optimised build and stays
# out of a Debug one; a sanitizer build (FRUNDAK_SANITIZE, or the fuzz build's -fsanitize flags) takes
# none of them, as the sanitizers check more and in their own way.
option(FRUNDAK_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
find_program(FRUNDAK_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(FRUNDAK_DPKG_BUILDFLAGS)
set(FRUNDAK_HARDENED OFF)  # whether the package of this build has them all, for the package's test

if(FRUNDAK_HARDENING AND FRUNDAK_DPKG_BUILDFLAGS AND NOT FRUNDAK_SANITIZE
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(frundakHardening "")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${FRUNDAK_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(WARNING "dpkg-buildflags --get ${kind} failed: the build is not hardened")
      continue()
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag IN LISTS flags)
      # The build type's own flags stay: optimisation, debugging, and where the sources are named.
      if(flag MATCHES "^-(O|g)" OR flag MATCHES "prefix-map")
        continue()
      elseif(flag MATCHES "^-D_FORTIFY_SOURCE")
        add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
      elseif(kind STREQUAL "LDFLAGS")
        add_link_options(${flag})
      else()
        add_compile_options(${flag})
      endif()
      list(APPEND frundakHardening ${flag})
    endforeach()
  endforeach()
  # The flags are those of Debian's compiler, gcc: clang takes them too, but fortifies no printf (it has
  # no __builtin_va_arg_pack), so only a gcc build's package is held to lintian's hardening checks.
  if(frundakHardening AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(FRUNDAK_HARDENED ON)
  endif()
  message(STATUS "Hardening flags (dpkg-buildflags): ${frundakHardening}")
endif()
