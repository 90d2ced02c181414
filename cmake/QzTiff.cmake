# libtiff, the TIFF codec of the command-line host, compiled from Debian's
# source package (scripts/install-deps.sh unpacks it into third_party/) for
# every build alike: the same sources and the same configuration natively,
# under the sanitizers, for the fuzz targets and for mingw. A minimal
# library: no tools, no C++ stream API, and of the codecs only what the host
# reads and writes: none, LZW (built in) and Deflate (zlib, found as QzSpng
# finds it: Debian's zlib1g-dev natively, the static library of
# libz-mingw-w64-dev for Windows, so that the program needs no zlib DLL),
# and for reading what line art arrives in, PackBits and the CCITT fax codes
# (RLE, G3, G4), libtiff's own codecs, which need no other library.
# Every other codec (JPEG, old JPEG, LZMA, ZSTD, WebP, JBIG, LERC,
# PixarLog, LogLuv, ThunderScan, NeXT, libdeflate) is left out: libtiff
# then reports "... compression support is not configured" for it, and the
# host refuses such a file before reading it.
#
# libtiff's own CMake build is written to be the top-level project (it
# probes for every codec library and installs itself), so its two
# configuration headers are configured here from its own templates and its
# sources are listed.
set(QZ_TIFF_SOURCE_DIR ${PROJECT_SOURCE_DIR}/third_party/tiff CACHE PATH
  "Unpacked tiff source package (scripts/install-deps.sh fetches it)")
if(NOT EXISTS ${QZ_TIFF_SOURCE_DIR}/libtiff/tif_dirread.c)
  message(FATAL_ERROR "libtiff's source is not in ${QZ_TIFF_SOURCE_DIR} "
    "(run scripts/install-deps.sh, which fetches Debian's tiff source package)")
endif()

set(ZLIB_USE_STATIC_LIBS ${WIN32})
find_package(ZLIB REQUIRED)

set(QZ_TIFF_CONFIG_DIR ${CMAKE_BINARY_DIR}/qz_tiff_config)

# In a function, so that the template's variable names stay its own.
function(qz_tiff_configure)
  foreach(codec JPEG OJPEG JBIG LERC LZMA ZSTD WEBP PIXARLOG LOGLUV NEXT THUNDER
                LIBDEFLATE MDI CXX CHUNKY_STRIP_READ DEFER_STRILE_LOAD JPEG_DUAL_MODE_8_12
                CHECK_JPEG_YCBCR_SUBSAMPLING)
    set(${codec}_SUPPORT OFF)
    set(${codec} OFF)
  endforeach()
  set(LZW_SUPPORT ON)
  set(ZIP_SUPPORT ON)
  set(PACKBITS_SUPPORT ON)
  set(CCITT_SUPPORT ON)
  # Uncompressed single-strip images are read in strips of about 8 KiB.
  set(STRIPCHOP_DEFAULT ON)
  set(STRIP_SIZE_DEFAULT 8192)
  set(SUBIFD_SUPPORT ON)
  set(DEFAULT_EXTRASAMPLE_AS_ALPHA ON)
  set(TIFF_MAX_DIR_COUNT 1048576)
  set(HAVE_IEEEFP ON)
  set(HOST_FILLORDER FILLORDER_LSB2MSB)
  set(HOST_BIG_ENDIAN 0)
  foreach(bits 8 16 32 64)
    set(TIFF_INT${bits}_T int${bits}_t)
    set(TIFF_UINT${bits}_T uint${bits}_t)
  endforeach()
  set(SIZEOF_SIZE_T ${CMAKE_SIZEOF_VOID_P})
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TIFF_SSIZE_T int64_t)
  else()
    set(TIFF_SSIZE_T int32_t)
  endif()
  set(HAVE_ASSERT_H ON)
  set(HAVE_FCNTL_H ON)
  set(HAVE_SYS_TYPES_H ON)
  set(HAVE_UNISTD_H ON)
  set(HAVE_STRINGS_H ON)
  if(WIN32)
    set(HAVE_IO_H ON)
  else()
    set(HAVE_FSEEKO ON)
    set(HAVE_MMAP ON)
  endif()
  file(STRINGS ${QZ_TIFF_SOURCE_DIR}/VERSION version LIMIT_COUNT 1)
  set(PACKAGE_NAME LibTIFF)
  set(PACKAGE_TARNAME tiff)
  set(PACKAGE_VERSION ${version})
  set(PACKAGE_STRING "LibTIFF ${version}")
  set(PACKAGE_BUGREPORT "")
  set(PACKAGE_URL "")
  set(LIBJPEG_12_PATH "")
  configure_file(${QZ_TIFF_SOURCE_DIR}/libtiff/tif_config.h.cmake.in
                 ${QZ_TIFF_CONFIG_DIR}/tif_config.h @ONLY)
  configure_file(${QZ_TIFF_SOURCE_DIR}/libtiff/tiffconf.h.cmake.in
                 ${QZ_TIFF_CONFIG_DIR}/tiffconf.h @ONLY)
endfunction()
qz_tiff_configure()

# The core of the library, the codecs, the predictor, and the Unix
# file layer for every build: it also holds the memory routines and the
# default message handlers (which filter-host replaces); its file functions
# are never called, the host opens its streams through TIFFClientOpenExt.
set(QZ_TIFF_SOURCES)
foreach(name aux close codec compress dir dirinfo dirread dirwrite dumpmode error extension fax3
             fax3sm flush hash_set lzw open packbits predict read strip swab tile unix version
             warning write zip)
  list(APPEND QZ_TIFF_SOURCES ${QZ_TIFF_SOURCE_DIR}/libtiff/tif_${name}.c)
endforeach()
set(QZ_TIFF_INCLUDE_DIRS ${QZ_TIFF_SOURCE_DIR}/libtiff ${QZ_TIFF_CONFIG_DIR})

add_library(qz_tiff STATIC ${QZ_TIFF_SOURCES})
target_include_directories(qz_tiff SYSTEM PUBLIC ${QZ_TIFF_INCLUDE_DIRS})
target_link_libraries(qz_tiff PUBLIC ZLIB::ZLIB)
# Third-party code: its warnings are not ours to fix.
target_compile_options(qz_tiff PRIVATE -w -O2)
# The LZW decoder loads its code stream eight bytes at a time from any
# address, on purpose (x86 allows it): not a fault for the sanitizer to stop.
# (fuzz/CMakeLists.txt makes the same exception.)
if(QZ_SANITIZE)
  target_compile_options(qz_tiff PRIVATE -fno-sanitize=alignment)
endif()
if(NOT WIN32)
  target_link_libraries(qz_tiff PUBLIC m)
endif()
