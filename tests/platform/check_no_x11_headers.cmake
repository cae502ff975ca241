# Fails when a source or header outside platform/x11 (and the end-to-end
# tests, the tests under the saver daemons and their harness, which drive a
# real X server) includes an X11 header.
file(GLOB_RECURSE sources RELATIVE ${ROOT}
     ${ROOT}/*.h ${ROOT}/*.hpp ${ROOT}/*.cpp ${ROOT}/*.cc)
set(offenders "")
foreach(source ${sources})
  if(source MATCHES "^(build[^/]*|platform/x11|tests/e2e|tests/hosts|tests/x11|\\.git)/"
     OR source MATCHES "^tests/support/e2e_")
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]X11/")
  if(lines)
    list(APPEND offenders ${source})
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "X11 headers included outside the X11 backend: ${offenders}")
endif()
