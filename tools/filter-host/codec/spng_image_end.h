/* The end of a PNG's image data, which libspng alone leaves unread (see
   spng_image_end.c). */
#ifndef QZ_SPNG_IMAGE_END_H
#define QZ_SPNG_IMAGE_END_H

#include <spng.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Why the last row failed with SPNG_EIDAT_STREAM, when it was the end of
   the image data; 0 otherwise. */
enum {
  QZ_SPNG_ESTREAM_END = 1001, /* the image data ends before its zlib stream does */
  QZ_SPNG_ECHECKSUM = 1003    /* the zlib stream's Adler-32 does not match */
};
int qz_spng_image_data_fault(spng_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif
