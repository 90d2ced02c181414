# cmake -DCASE=... -DTREE=... -DWORK=... -DCHECK=... -P run-case.cmake
#
# Copies the fixture tree TREE (a host interface, plug-in state, a pure
# folder render/ with its adapter, text/) to WORK, adds the file of CASE and
# runs the include check CHECK over it: the clean tree must pass, every
# other case must fail with its own message.
set(layers "text:" "plugin:render,text" "render:text")
set(api plugin/host_api.h)
set(adapters render/adapter.h render/adapter.cpp)

# The file a case adds, its one line, and what the check must say.
set(file "")
function(adds path line says)
  set(file ${path} PARENT_SCOPE)
  set(text "${line}\n" PARENT_SCOPE)
  set(expected "${says}" PARENT_SCOPE)
endfunction()
set(may "\\(render/ may include text,render\\)")
if(CASE STREQUAL "clean")
elseif(CASE STREQUAL "quoted")
  adds(render/tone.cpp "#include \"plugin/globals.h\""
    "render/tone.cpp: #include \"plugin/globals.h\" ${may}")
elseif(CASE STREQUAL "angle")
  adds(render/tone.cpp "#include <plugin/globals.h>"
    "render/tone.cpp: #include <plugin/globals.h> ${may}")
elseif(CASE STREQUAL "transitive")
  adds(render/tone.cpp "#include \"text/with_host.h\""
    "render/tone.cpp: #include \"text/with_host.h\", which reaches plugin/host_api.h \\(only")
elseif(CASE STREQUAL "adapter")
  adds(render/tone.cpp "#include \"render/adapter.h\""
    "render/tone.cpp: #include \"render/adapter.h\" \\(only render/adapter.h")
elseif(CASE STREQUAL "unknown")
  adds(newpart/part.cpp "int Part() { return 1; }"
    "newpart/: a folder with code that is not in the table")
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
