// The compression plug-in through its C entry points: round trips, output
// room honoured on both sides, damaged and truncated forms refused. Buffers
// are heap blocks of exactly the stated size, so that ASan sees any access
// past them.
#include "cmprss.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "deflate_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRoom = 65536;

// Entity state as a game sends it: 12-byte records whose ids count up and
// whose positions drift slowly.
Bytes GameState(size_t size) {
  Bytes out(size);
  std::mt19937 random(7);
  for (size_t i = 0; i < size; ++i) {
    const size_t entity = i / 12;
    switch (i % 12) {
      case 0: out[i] = static_cast<uint8_t>(entity); break;
      case 1: out[i] = static_cast<uint8_t>(entity >> 8); break;
      case 2: out[i] = static_cast<uint8_t>(entity % 3); break;
      case 4: case 6: case 8: out[i] = static_cast<uint8_t>(100 + entity * 2 + random() % 3); break;
      case 5: case 7: case 9: out[i] = 1; break;
      case 10: out[i] = 100; break;
      default: out[i] = 0; break;
    }
  }
  return out;
}

Bytes Noise(size_t size, unsigned seed) {
  Bytes out(size);
  std::mt19937 random(seed);
  for (uint8_t& b : out) {
    b = static_cast<uint8_t>(random());
  }
  return out;
}

// Compresses into a 65536-byte block; returns the form, or nothing after a
// negative result.
bool Compress(const Bytes& message, Bytes* form, int32_t* bits) {
  Bytes out(kRoom);
  *bits = compress_buffer(message.data(), static_cast<uint32_t>(message.size()), out.data(), kRoom);
  if (*bits < 0) {
    return false;
  }
  EXPECT_EQ(*bits % 8, 0);
  EXPECT_LE(static_cast<uint32_t>(*bits) / 8, kRoom);
  out.resize(static_cast<uint32_t>(*bits) / 8);
  *form = out;
  return true;
}

// The receiver's view: the form at the start of a 65536-byte buffer.
Bytes ReceiveBuffer(const Bytes& form) {
  Bytes buffer(kRoom, 0);
  std::copy(form.begin(), form.end(), buffer.begin());
  return buffer;
}

TEST(Cmprss, InitReportsSuccess) { EXPECT_EQ(init_compression(), 0); }

struct RoundTrip {
  const char* name;
  Bytes message;
  bool mustFit;
};

TEST(Cmprss, RoundTripsEveryMessageThatFits) {
  const RoundTrip cases[] = {
      {"empty", {}, true},
      {"one byte", {42}, true},
      {"tiny", {1, 2, 3, 1, 2, 3}, true},
      {"game state 1200", GameState(1200), true},
      {"noise 1200", Noise(1200, 1), true},
      {"game state 65523", GameState(65523), true},
      {"zeros 65536", Bytes(65536, 0), true},
      // Stored blocks add a few bytes: the largest noise may not fit 65536.
      {"noise 65523", Noise(65523, 2), false},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes form;
    int32_t bits = 0;
    if (!Compress(c.message, &form, &bits)) {
      EXPECT_FALSE(c.mustFit) << "compress_buffer gave " << bits;
      continue;
    }
    const Bytes input = ReceiveBuffer(form);
    Bytes output(kRoom);
    const int32_t length = expand_buffer(input.data(), output.data(), kRoom);
    ASSERT_EQ(length, static_cast<int32_t>(c.message.size()));
    output.resize(static_cast<size_t>(length));
    EXPECT_EQ(output, c.message);
  }
}

TEST(Cmprss, EmptyMessageHasATwoByteForm) {
  Bytes form;
  int32_t bits = 0;
  ASSERT_TRUE(Compress({}, &form, &bits));
  EXPECT_EQ(bits, 16);
}

TEST(Cmprss, CompressFailsRatherThanOverrunTheRoom) {
  const Bytes message = GameState(1200);
  Bytes form;
  int32_t bits = 0;
  ASSERT_TRUE(Compress(message, &form, &bits));
  const uint32_t size = static_cast<uint32_t>(form.size());
  for (uint32_t room : {0u, 1u, size / 2, size - 1}) {
    SCOPED_TRACE(room);
    Bytes out(room + 1);  // one guard byte past the room
    out[room] = 0xA5;
    EXPECT_LT(compress_buffer(message.data(), 1200, out.data(), room), 0);
    EXPECT_EQ(out[room], 0xA5);
  }
  Bytes exact(size);
  EXPECT_EQ(compress_buffer(message.data(), 1200, exact.data(), size), bits);
  EXPECT_EQ(exact, form);
}

TEST(Cmprss, CompressNeverMakesAFormLongerThanTheReceiverReads) {
  const Bytes message = Noise(70000, 3);
  Bytes out(2 * kRoom);
  EXPECT_LT(compress_buffer(message.data(), 70000, out.data(), 2 * kRoom), 0);
}

TEST(Cmprss, ExpandFailsRatherThanOverrunTheRoom) {
  const Bytes message = GameState(1200);
  Bytes form;
  int32_t bits = 0;
  ASSERT_TRUE(Compress(message, &form, &bits));
  const Bytes input = ReceiveBuffer(form);
  for (uint32_t room : {0u, 1u, 600u, 1199u}) {
    SCOPED_TRACE(room);
    Bytes out(room + 1);
    out[room] = 0xA5;
    EXPECT_LT(expand_buffer(input.data(), out.data(), room), 0);
    EXPECT_EQ(out[room], 0xA5);
  }
  Bytes exact(1200);
  EXPECT_EQ(expand_buffer(input.data(), exact.data(), 1200), 1200);
  EXPECT_EQ(exact, message);
}

TEST(Cmprss, EveryTruncationOfAFormIsRefused) {
  // Given only a prefix, the decoder must report that the form did not end;
  // each prefix sits in a block of its own exact size.
  for (const Bytes& message : {GameState(1200), Noise(300, 4)}) {
    Bytes form;
    int32_t bits = 0;
    ASSERT_TRUE(Compress(message, &form, &bits));
    for (size_t keep = 0; keep < form.size(); ++keep) {
      SCOPED_TRACE(keep);
      const Bytes prefix(form.begin(), form.begin() + static_cast<std::ptrdiff_t>(keep));
      const Bytes block = prefix.empty() ? Bytes(1, 0) : prefix;
      Bytes out(kRoom);
      EXPECT_EQ(tarn::cmprss::Expand(block.data(), static_cast<uint32_t>(keep), out.data(), kRoom),
                tarn::cmprss::kErrTruncated);
    }
  }
}

TEST(Cmprss, FormThatDoesNotEndWithinTheBufferIsRefused) {
  // A stored block that claims 65535 bytes, only 65531 of which follow.
  Bytes input(kRoom, 0x5A);
  input[0] = 0x00;  // not final, stored
  input[1] = 0xFF;
  input[2] = 0xFF;
  input[3] = 0x00;
  input[4] = 0x00;
  Bytes out(kRoom);
  EXPECT_LT(expand_buffer(input.data(), out.data(), kRoom), 0);
}

TEST(Cmprss, DamagedFormsAreRefused) {
  struct Damaged {
    const char* name;
    Bytes start;
  };
  const Damaged cases[] = {
      {"reserved block type", {0x07}},
      {"stored lengths disagree", {0x01, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5}},
      {"all zero buffer", {}},
      // Fixed codes: a length 3 match at distance 1 before any byte exists.
      {"distance before the start", {0x03, 0x02, 0x00}},
      {"all ones", Bytes(kRoom, 0xFF)},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = ReceiveBuffer(c.start);
    Bytes out(kRoom);
    EXPECT_LT(expand_buffer(input.data(), out.data(), kRoom), 0);
  }
}

TEST(Cmprss, FlippedBitsNeverTakeTheDecoderPastItsBuffers) {
  // Raw deflate carries no check value of its own (the frame check covers the
  // compressed bytes in transit), so many flips still decode, to other bytes.
  // Whatever a flip gives, the decoder stays inside both buffers.
  const Bytes message = GameState(1200);
  Bytes form;
  int32_t bits = 0;
  ASSERT_TRUE(Compress(message, &form, &bits));
  for (size_t bit = 0; bit < form.size() * 8; ++bit) {
    Bytes input = ReceiveBuffer(form);
    input[bit / 8] = static_cast<uint8_t>(input[bit / 8] ^ (1u << (bit % 8)));
    Bytes out(1200);
    EXPECT_LE(expand_buffer(input.data(), out.data(), 1200), 1200);
  }
}

TEST(Cmprss, NullPointersAreRefused) {
  Bytes buffer(kRoom);
  EXPECT_LT(compress_buffer(nullptr, 5, buffer.data(), kRoom), 0);
  EXPECT_LT(compress_buffer(buffer.data(), 5, nullptr, kRoom), 0);
  EXPECT_LT(expand_buffer(nullptr, buffer.data(), kRoom), 0);
  EXPECT_LT(expand_buffer(buffer.data(), nullptr, kRoom), 0);
}

}  // namespace
