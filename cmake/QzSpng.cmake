# libspng, the PNG codec of the command-line host, compiled from Debian's
# source package (scripts/install-deps.sh unpacks it into third_party/) for
# every build alike, with zlib: Debian's zlib1g-dev natively, its
# libz-mingw-w64-dev for the Windows builds (the static library, so that the
# program needs no zlib DLL).
set(QZ_SPNG_SOURCE_DIR ${PROJECT_SOURCE_DIR}/third_party/libspng CACHE PATH
  "Unpacked libspng source package (scripts/install-deps.sh fetches it)")
if(NOT EXISTS ${QZ_SPNG_SOURCE_DIR}/spng/spng.c)
  message(FATAL_ERROR "libspng's source is not in ${QZ_SPNG_SOURCE_DIR} "
    "(run scripts/install-deps.sh, which fetches Debian's libspng source package)")
endif()

set(ZLIB_USE_STATIC_LIBS ${WIN32})
find_package(ZLIB REQUIRED)

# The library's source is compiled through spng_image_end.c, which adds the
# check of the image data's end that its interface lacks.
add_library(qz_spng STATIC ${PROJECT_SOURCE_DIR}/tools/filter-host/codec/spng_image_end.c)
target_include_directories(qz_spng SYSTEM PUBLIC ${QZ_SPNG_SOURCE_DIR}/spng
  ${PROJECT_SOURCE_DIR}/tools/filter-host/codec)
# A static library: no import/export decoration on Windows.
target_compile_definitions(qz_spng PUBLIC SPNG_STATIC)
target_link_libraries(qz_spng PUBLIC ZLIB::ZLIB)
# Third-party code: its warnings are not ours to fix.
# Its row filters are plain per-byte loops: let the compiler vectorize them.
target_compile_options(qz_spng PRIVATE -w -O3)
if(NOT WIN32)
  target_link_libraries(qz_spng PUBLIC m)
endif()
