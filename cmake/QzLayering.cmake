# What may include what. Every include of the plug-in's folders and of the
# programs over it is written from the repository root (or names a header of
# the same folder), and each folder may include only the folders listed for
# it here; docs/architecture.md shows the same table. The check runs before
# any part is compiled, so a wrong include fails the build.
#
# The host interface's declarations (plugin/host_api.h, plugin/export.h)
# are qz_host_api: every folder of the plug-in may include them. The
# plug-in's process-wide state (plugin/globals.h) is plugin/'s own: the
# dialog and the renderer's adapter take the record, the result and the
# settings as arguments. text/ (UTF conversion, integer parsing,
# four-character codes) is the lowest folder of all, and every folder may
# include it.
set(QZ_HOST_API_HEADERS plugin/host_api.h plugin/export.h)
# Folders that do not know the host: only their adapter files (below) may
# include the host-interface declarations, and no other file of the folder
# may include an adapter. The tone library takes a pass's description as
# its arguments; render/host_adapter.* and render/host_layout.* alone turn
# the host's record into one.
set(QZ_PURE_LAYERS render)
set(QZ_HOST_ADAPTERS
  render/host_adapter.h render/host_adapter.cpp render/host_layout.h render/host_layout.cpp)
# What a folder may include is what it may reach: the check follows every
# project header a file includes, and what those include in turn, so a
# folder lists the folders its includes' own includes reach too (banner/
# reaches settings/ through the dialog's context).
set(QZ_LAYERS
  "text:"
  "settings:text"
  "render:settings,text"
  "ui:text"
  "dialog:render,settings,text,ui"
  "banner:dialog,settings,text,ui"
  "plugin:banner,dialog,render,settings,text,ui"
  "host:text"
  "tools/filter-host:host,render,settings,text"
  "tools/continue-timing:host,text"
  "tools/load-cycles:host,text"
  "gegl:render,settings,text")
# Folders of code outside the product, which may include any folder: the
# tests (their own host and fixtures), the benchmarks, the fuzz targets.
set(QZ_FREE_FOLDERS tests bench fuzz)

# Every C++ file of the tree: a new folder with code fails the check until
# the table names it.
file(GLOB qz_top_folders LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/*)
set(qz_layer_sources "")
foreach(top ${qz_top_folders})
  get_filename_component(name ${top} NAME)
  if(IS_DIRECTORY ${top} AND NOT name MATCHES "^(build|third_party|\\..*)$")
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${top}/*.cpp ${top}/*.h ${top}/*.c)
    list(APPEND qz_layer_sources ${found})
  endif()
endforeach()
set(qz_layering_stamp ${CMAKE_BINARY_DIR}/qz-layering.stamp)
add_custom_command(OUTPUT ${qz_layering_stamp}
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} "-DLAYERS=${QZ_LAYERS}"
    "-DAPI=${QZ_HOST_API_HEADERS}" "-DPURE=${QZ_PURE_LAYERS}" "-DADAPTERS=${QZ_HOST_ADAPTERS}"
    "-DFREE=${QZ_FREE_FOLDERS}"
    -DSTAMP=${qz_layering_stamp}
    -P ${PROJECT_SOURCE_DIR}/cmake/check-includes.cmake
  DEPENDS ${qz_layer_sources} ${PROJECT_SOURCE_DIR}/cmake/check-includes.cmake
    ${PROJECT_SOURCE_DIR}/cmake/QzLayering.cmake
  COMMENT "Checking what includes what"
  VERBATIM)
add_custom_target(qz_layering DEPENDS ${qz_layering_stamp})
