/* libspng, made to read the image data's zlib stream to its end.

   libspng inflates only as many bytes as the rows need and drops the rest
   of the image data: the stream's end and its Adler-32 checksum are never
   looked at, so a stream cut before its checksum, or one with a wrong
   checksum after bytes beyond the image's rows, decodes as a sound file.
   This file compiles the library (Debian's source, unchanged) with its
   calls of zlib's inflate routed through FinishingInflate, which, once the
   last row's bytes are inflated, continues the same stream to its end
   (bytes beyond the rows are passed over, as the two-thread reader of
   png_inflate.cpp does), where zlib checks the checksum. A fault is the
   last row's outcome, as SPNG_EIDAT_STREAM; qz_spng_image_data_fault tells
   which. */
#include <stddef.h>
#include <zlib.h>

static int FinishingInflate(z_stream *strm, int flush);
#define inflate FinishingInflate
#include "spng.c"
#undef inflate

#include "spng_image_end.h"

static const char kNoEnd[] = "qz: the image data ends before its zlib stream";
static const char kChecksum[] = "qz: Adler-32 mismatch";

/* Whether this inflate call completed the last scanline's bytes (into the
   scanline buffer: the first row's filter byte is read elsewhere). */
static int LastRowComplete(const spng_ctx *ctx, const z_stream *strm)
{
    const struct spng_row_info *ri = &ctx->row_info;
    const struct spng_subimage *sub = &ctx->subimage[ri->pass];

    return strm == &ctx->zstream && ctx->state == SPNG_STATE_DECODE_INIT &&
           strm->avail_out == 0 && ri->pass == ctx->last_pass &&
           ri->scanline_idx == sub->height - 1 &&
           strm->next_out == ctx->scanline + sub->scanline_width - 1;
}

static int Fail(z_stream *strm, const char *why)
{
    strm->msg = (char *)why;
    return Z_DATA_ERROR;
}

static int FinishingInflate(z_stream *strm, int flush)
{
    int ret = inflate(strm, flush);
    spng_ctx *ctx = (spng_ctx *)((char *)strm - offsetof(spng_ctx, zstream));

    /* The checksum may come in the same call as the last row's bytes. */
    if(ret == Z_DATA_ERROR && strm == &ctx->zstream && ctx->state == SPNG_STATE_DECODE_INIT &&
       strm->msg != NULL && !strcmp(strm->msg, "incorrect data check"))
        return Fail(strm, kChecksum);

    if(ret != Z_OK || !LastRowComplete(ctx, strm)) return ret;

    unsigned char *next_out = strm->next_out;
    unsigned char spare[4096];

    for(;;)
    {
        strm->next_out = spare;
        strm->avail_out = sizeof spare;

        ret = inflate(strm, Z_NO_FLUSH);

        if(ret == Z_STREAM_END) break;
        if(ret == Z_BUF_ERROR) /* needs the next bytes of the image data */
        {
            uint32_t got = 0;
            if(read_idat_bytes(ctx, &got) || !got) return Fail(strm, kNoEnd);

            strm->avail_in = got;
            strm->next_in = ctx->data;
            continue;
        }
        if(ret != Z_OK)
        {
            if(strm->msg != NULL && !strcmp(strm->msg, "incorrect data check"))
                return Fail(strm, kChecksum);
            return ret;
        }
    }

    strm->next_out = next_out;
    strm->avail_out = 0;

    return Z_OK;
}

int qz_spng_image_data_fault(spng_ctx *ctx)
{
    if(ctx == NULL) return 0;

    const char *msg = ctx->zstream.msg;

    if(msg == kNoEnd) return QZ_SPNG_ESTREAM_END;
    if(msg == kChecksum) return QZ_SPNG_ECHECKSUM;

    return 0;
}
