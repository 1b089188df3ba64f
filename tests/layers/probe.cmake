# One layer probe: builds its target and reads what the compiler said. An allowed probe must build. A
# refused probe must fail, and for the one reason it stands for: the compiler names the header it was
# kept from (gcc: "store/tune.h: No such file or directory", clang: "'store/tune.h' file not found").
# A probe that fails for any other reason (a header that no longer compiles, a build that breaks) fails.
#   cmake -DBUILD_DIR=... -DTARGET=... -DHEADER=... -DEXPECT=allowed|refused -P probe.cmake
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REPLACE "." "\\." header "${HEADER}")
set(refusal "${header}: No such file or directory|'${header}' file not found")
if(EXPECT STREQUAL "allowed")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} should be allowed to ${TARGET}, but the probe does not build:\n${output}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "${HEADER} should be refused to ${TARGET}, but the probe builds")
elseif(NOT output MATCHES "${refusal}")
  message(FATAL_ERROR "${HEADER} should be refused to ${TARGET}; the probe fails, but not for the include:\n${output}")
else()
  message(STATUS "${TARGET}: ${HEADER} refused, as it should be")
endif()
