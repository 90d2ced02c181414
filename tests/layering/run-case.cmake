# cmake -DCASE=... -DTREE=... -DWORK=... -DCHECK=... -P run-case.cmake
#
# Copies the fixture tree TREE (a host interface, plug-in state, a pure
# folder render/ with its adapter, text/) to WORK, adds the file of CASE and
# runs the include check CHECK over it: the clean tree must pass, every
# other case must fail with its own message.
set(layers "text:" "plugin:render,text" "render:text")
set(api plugin/host_api.h)
set(adapters render/adapter.h render/adapter.cpp)

set(expected "")
if(CASE STREQUAL "clean")
elseif(CASE STREQUAL "quoted")
  set(file render/tone.cpp)
  set(text "#include \"plugin/globals.h\"\n")
  set(expected "render/tone.cpp: #include \"plugin/globals.h\" \\(render/ may include text,render\\)")
elseif(CASE STREQUAL "angle")
  set(file render/tone.cpp)
  set(text "#include <plugin/globals.h>\n")
  set(expected "render/tone.cpp: #include <plugin/globals.h> \\(render/ may include text,render\\)")
elseif(CASE STREQUAL "transitive")
  set(file render/tone.cpp)
  set(text "#include \"text/with_host.h\"\n")
  set(expected "render/tone.cpp: #include \"text/with_host.h\", which reaches plugin/host_api.h \\(only")
elseif(CASE STREQUAL "adapter")
  set(file render/tone.cpp)
  set(text "#include \"render/adapter.h\"\n")
  set(expected "render/tone.cpp: #include \"render/adapter.h\" \\(only render/adapter.h")
elseif(CASE STREQUAL "unknown")
  set(file newpart/part.cpp)
  set(text "int Part() { return 1; }\n")
  set(expected "newpart/: a folder with code that is not in the table")
else()
  message(FATAL_ERROR "no such case: ${CASE}")
endif()

file(REMOVE_RECURSE ${WORK})
file(COPY ${TREE}/ DESTINATION ${WORK})
if(file)
  file(WRITE ${WORK}/${file} "${text}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} "-DLAYERS=${layers}" "-DAPI=${api}" -DPURE=render
    "-DADAPTERS=${adapters}" -DFREE= -DSTAMP=${WORK}/stamp -P ${CHECK}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(CASE STREQUAL "clean")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the clean tree failed the check:\n${out}")
  endif()
elseif(status EQUAL 0)
  message(FATAL_ERROR "case ${CASE}: the check passed ${file}")
elseif(NOT out MATCHES "${expected}")
  message(FATAL_ERROR "case ${CASE}: the check failed, but not with '${expected}':\n${out}")
endif()
