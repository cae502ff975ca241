# Fails when a production file includes the test desktop (platform/testing/).
# Production is everything outside tests/, bench/, fuzz/, tools/ and
# platform/testing/ itself.
file(GLOB_RECURSE sources RELATIVE ${ROOT}
     ${ROOT}/*.h ${ROOT}/*.hpp ${ROOT}/*.cpp ${ROOT}/*.cc)
set(offenders "")
foreach(source ${sources})
  if(source MATCHES "^(build[^/]*|tests|bench|fuzz|tools|platform/testing|\\.git)/")
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} lines
       REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]platform/testing/")
  if(lines)
    list(APPEND offenders ${source})
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "The test desktop included by production files: ${offenders}")
endif()
