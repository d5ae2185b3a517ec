/* CMPRSS01.DLL: the compression plug-in that tarn loads from the current
 * directory. Three entry points, plain C, exported by their undecorated
 * names with the caller-cleans (cdecl) convention.
 *
 * The compressed form is raw deflate (no zlib or gzip wrapper) ending in a
 * final block, so it marks its own end. Every peer of a session must run a
 * plug-in that reads and writes this form.
 *
 * Threading: no entry point keeps state between calls; one caller at a time
 * per buffer, no locking needed.
 */
#ifndef TARN_CMPRSS_H
#define TARN_CMPRSS_H

#include <stdint.h>

#if defined(_WIN32)
#  define CMPRSS_CALL __cdecl
#  define CMPRSS_API
#else
#  define CMPRSS_CALL
#  define CMPRSS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Called once after every load, before the other entry points. Nothing to
 * set up: returns 0, and the caller may ignore the result. */
CMPRSS_API int32_t CMPRSS_CALL init_compression(void);

/* Compresses inputLength bytes of input into output.
 * Returns the length of the compressed form in bits, always a multiple of 8;
 * the form occupies the first bits / 8 bytes of output. The form never
 * exceeds outputRoom, nor 65536 bytes, the most that expand_buffer reads.
 * Returns a negative number, with output's content unspecified (but nothing
 * written beyond outputRoom), when the form does not fit or an argument is
 * null. An empty input gives a 2-byte form that expands to 0 bytes. */
CMPRSS_API int32_t CMPRSS_CALL compress_buffer(const uint8_t* input, uint32_t inputLength,
                                               uint8_t* output, uint32_t outputRoom);

/* Expands the compressed form at input into output.
 * Returns the length of the message in bytes, never more than outputRoom.
 * No input length is passed: the form ends with its final block, and the
 * decoder may look ahead of it, so input must be readable for 65536 bytes
 * (tarn passes its 65536-byte receive buffer). A form that does not end
 * within those 65536 bytes, a corrupt form, or a message longer than
 * outputRoom gives a negative result; nothing is written beyond outputRoom. */
CMPRSS_API int32_t CMPRSS_CALL expand_buffer(const uint8_t* input, uint8_t* output,
                                             uint32_t outputRoom);

#ifdef __cplusplus
}
#endif

#endif /* TARN_CMPRSS_H */
