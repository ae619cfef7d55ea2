# xplug::minizip: minizip's unzip and zip halves over zlib, both compiled from zlib's sources (which
# scripts/setup-windows fetches into .deps/zlib: Debian's zlib source package, minizip in its
# contrib/minizip) into static libraries, for every build. The module carries its own copy of both:
# FileMaker's machines have no minizip, and a server's module may need nothing but FileMaker's library
# and the C library. Neither Debian nor mingw ships a static minizip, and Debian's static zlib is not
# position-independent, so it cannot go into a shared module.

set(XPLUG_ZLIB_SOURCE_DIR ${CMAKE_SOURCE_DIR}/.deps/zlib CACHE PATH "zlib's sources, fetched by scripts/setup")
set(XPLUG_MINIZIP_SOURCE_DIR ${XPLUG_ZLIB_SOURCE_DIR}/contrib/minizip)
if(NOT EXISTS ${XPLUG_ZLIB_SOURCE_DIR}/zlib.h OR NOT EXISTS ${XPLUG_MINIZIP_SOURCE_DIR}/unzip.c)
  message(FATAL_ERROR "No zlib and minizip sources in ${XPLUG_ZLIB_SOURCE_DIR}; run scripts/setup")
endif()

# zlib without its gz* file functions, which nothing here uses.
set(zlib_sources)
foreach(name adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil)
  list(APPEND zlib_sources ${XPLUG_ZLIB_SOURCE_DIR}/${name}.c)
endforeach()
add_library(xplug_zlib STATIC ${zlib_sources})
target_include_directories(xplug_zlib SYSTEM PUBLIC ${XPLUG_ZLIB_SOURCE_DIR})

add_library(xplug_minizip STATIC ${XPLUG_MINIZIP_SOURCE_DIR}/unzip.c ${XPLUG_MINIZIP_SOURCE_DIR}/zip.c
                                 ${XPLUG_MINIZIP_SOURCE_DIR}/ioapi.c)
target_include_directories(xplug_minizip SYSTEM PUBLIC ${XPLUG_MINIZIP_SOURCE_DIR})
target_link_libraries(xplug_minizip PUBLIC xplug_zlib)
add_library(xplug::minizip ALIAS xplug_minizip)

# zlib's own sources, not ours: they build without our warnings.
foreach(target xplug_zlib xplug_minizip)
  target_compile_options(${target} PRIVATE -w -Wno-error)
endforeach()
