# Fails when a source or header outside the folders that may do so includes a
# header under INCLUDED (a path prefix, as written in #include), and names the
# offending files. Run with -DROOT=<source tree> -DINCLUDED=<prefix>
# -DALLOWED=<regex of paths relative to ROOT> -DWHAT=<what the failure says>.
file(GLOB_RECURSE sources RELATIVE ${ROOT}
     ${ROOT}/*.h ${ROOT}/*.hpp ${ROOT}/*.cpp ${ROOT}/*.cc)
set(offenders "")
foreach(source ${sources})
  if(source MATCHES "^(build[^/]*|\\.git)/" OR source MATCHES "${ALLOWED}")
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]${INCLUDED}")
  if(lines)
    list(APPEND offenders ${source})
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "${WHAT}: ${offenders}")
endif()
