// Plug-ins for the loader's tests. Built twice: the controllable one, whose
// compressed size and expansion result the test sets, and (with
// TARN_TEST_PLUGIN_PARTIAL) one that lacks expand_buffer.
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define TEST_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define TEST_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
int32_t gInitCalls = 0;
int32_t gBits = 0;
[[maybe_unused]] int32_t gExpandResult = 0;
}  // namespace

TEST_PLUGIN_EXPORT int32_t init_compression() { return ++gInitCalls; }

TEST_PLUGIN_EXPORT int32_t compress_buffer(const uint8_t*, uint32_t, uint8_t* output,
                                           uint32_t outputRoom) {
  const int64_t bytes = (static_cast<int64_t>(gBits) + 7) / 8;
  if (bytes > 0 && bytes <= outputRoom) std::memset(output, 0xA5, static_cast<size_t>(bytes));
  return gBits;
}

#if !defined(TARN_TEST_PLUGIN_PARTIAL)
TEST_PLUGIN_EXPORT int32_t expand_buffer(const uint8_t* input, uint8_t* output, uint32_t outputRoom) {
  // Echoes the first bytes of its input, as many as it claims when that fits.
  if (gExpandResult > 0 && static_cast<uint32_t>(gExpandResult) <= outputRoom) {
    std::memcpy(output, input, static_cast<size_t>(gExpandResult));
  }
  return gExpandResult;
}

TEST_PLUGIN_EXPORT void test_set_bits(int32_t bits) { gBits = bits; }
TEST_PLUGIN_EXPORT void test_set_expand_result(int32_t bytes) { gExpandResult = bytes; }
TEST_PLUGIN_EXPORT int32_t test_init_calls() { return gInitCalls; }
#endif
