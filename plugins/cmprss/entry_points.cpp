// The plug-in's three exported entry points: thin C shims over the codec.
#include "cmprss.h"

#include "deflate_codec.h"

extern "C" {

CMPRSS_API int32_t CMPRSS_CALL init_compression(void) { return 0; }

CMPRSS_API int32_t CMPRSS_CALL compress_buffer(const uint8_t* input, uint32_t inputLength,
                                               uint8_t* output, uint32_t outputRoom) {
  return tarn::cmprss::Compress(input, inputLength, output, outputRoom,
                                tarn::cmprss::kCompressionLevel);
}

CMPRSS_API int32_t CMPRSS_CALL expand_buffer(const uint8_t* input, uint8_t* output,
                                             uint32_t outputRoom) {
  return tarn::cmprss::Expand(input, tarn::cmprss::kMaxCompressedBytes, output, outputRoom);
}

}  // extern "C"
