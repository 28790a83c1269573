/*
 * qkcodec.h - the kernel's text codec (host vector 437/4).
 *
 * The codec ENCODES text, it does not encrypt it: anyone can decode an
 * encoded text with this header alone.  It keeps stored source from being
 * read at a glance, nothing more.
 *
 * Form of an encoded text of n bytes (version 1): four characters of
 * header, the digit '1' and three base64 digits holding n modulo 2^18,
 * then the n bytes in padded base64 (RFC 4648 alphabet).  Its length is
 * 4 * ((n + 5) / 3) exactly; decoding a text of g bytes gives at most
 * QKCODEC_DECODED_MAX(g) bytes.  A text that is not of this form (bad
 * length, header, digit or padding, or a length that does not match the
 * header) is refused, never half decoded.
 *
 *   437/4 hostTextCodec(const uint32_t *word1, const uint32_t *word2,
 *                       const void *in, int64_t inLen, int32_t direction,
 *                       void *out, int64_t *outLen) -> status
 *     word1 -> the format version (1); word2 -> 0.  direction 0 encodes,
 *     1 decodes.  *outLen: in, the room of out in bytes; out, the bytes
 *     written, or the room needed with QK_E_ROOM.
 */
#ifndef QKCODEC_H
#define QKCODEC_H

#include <stdint.h>

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QKCODEC_VERSION 1
#define QKCODEC_ENCODE 0
#define QKCODEC_DECODE 1
#define QKCODEC_E_FORM 0x803FC3E0u /* the text is not an encoded text of this codec */

#define QKCODEC_ENCODED_LEN(n) (4 * (((int64_t)(n) + 5) / 3))
#define QKCODEC_DECODED_MAX(g) ((int64_t)(g) >= 4 ? 3 * (((int64_t)(g) - 4) / 4) : 0)

QKStatus qkTextCodec(const uint32_t *word1, const uint32_t *word2, const void *in, int64_t inLen,
                     int32_t direction, void *out, int64_t *outLen);

#ifdef __cplusplus
}
#endif

#endif /* QKCODEC_H */
