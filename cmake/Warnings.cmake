option(FRUNDAK_WERROR "Treat the warnings of the project's own targets as errors" OFF)

# Warnings are set per target, never through the global flags.
function(frundak_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wformat=2)
  if(FRUNDAK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
