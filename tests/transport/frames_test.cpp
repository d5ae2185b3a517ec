/*
 * Sends and receives real UDP datagrams on loopback to check how the library frames a body,
 * verifies it and refuses bad input. In one direction a test peer captures what SendPlainFrame and
 * SendExtendedFrame put on the wire; in the other it sends built or damaged datagrams to the
 * library's receive port, and the test reads the outcome of ReceiveFrame. The filter, the peer
 * keys and transportState are shared by the whole process, so what a test changes there must be
 * undone before the next one runs. Most cases sit on a boundary: the 32-byte body length, the
 * 4-byte and 10-byte headers, the buffer size, or a header word of zero.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "platform/byte_order.h"
#include "support/library_endpoints.h"
#include "support/test_peer.h"
#include "transport/filter.h"
#include "transport/frames.h"
#include "transport/keyed_check.h"
#include "transport/peer_keys.h"
#include "transport/transport_result.h"
#include "transport/transport_state.h"

namespace tarn {
namespace {

using test::Bytes;

// Upper limit for a wait, not a fixed delay: the polling loops below leave as soon as bytes are
// pending.
constexpr uint32_t kWaitMs = 2000;

// The same length and seed give the same bytes, so a test can build a body again to compare it
// instead of keeping a copy. Each byte is the low byte of one generator output.
Bytes RandomBody(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes body(n);
  for (uint8_t& b : body) b = static_cast<uint8_t>(random());
  // A set low bit keeps the plain header word of a long body nonzero.
  if (n > 0) body[0] |= 1;
  return body;
}

// Loopback addresses come in network order, but filter entries are written in host order, where
// the last octet is the low byte and neighbouring addresses are neighbouring numbers.
uint32_t HostOrder(uint32_t networkOrder) { return NetToHost32(networkOrder); }

// The library's endpoints and a peer on 127.0.0.2 at the library's
// destination port.
class FrameTest : public ::testing::Test {
 protected:
  // The peer must be open first, because its port becomes the library's destination port. A fatal
  // failure here keeps the test body from running, so the bodies may use endpoints without a null
  // check.
  void SetUp() override {
    ASSERT_TRUE(peer.IsOpen());
    endpoints = std::make_unique<test::LibraryEndpoints>(peer.Port());
    ASSERT_EQ(endpoints->OpenResult(), 0u);
  }
  // Filter and keys live outside the fixture and would otherwise reach the next test. GoogleTest
  // runs this after a failed assertion too, even one in SetUp, where endpoints may still be null
  // and reset does nothing. Fields of transportState are not restored here; tests that set them
  // put them back themselves.
  void TearDown() override {
    ClearFilter();
    ForgetPeerKeys();
    endpoints.reset();
  }
  uint16_t LibraryPort() const { return endpoints->ReceivePort(); }

  test::TestPeer peer{2};
  std::unique_ptr<test::LibraryEndpoints> endpoints;
};

// Lowers the sizes that the frame operations see for the test's duration;
// the buffer itself stays as large as it was allocated.
class SmallPacketBuffer {
 public:
  explicit SmallPacketBuffer(uint32_t size) : saved_(transportState.packetBufferSize) {
    transportState.packetBufferSize = size;
  }
  // The destructor restores the size on an early return from a failed ASSERT as well, so later
  // tests see the real buffer size again.
  ~SmallPacketBuffer() { transportState.packetBufferSize = saved_; }

 private:
  uint32_t saved_;
};

TEST_F(FrameTest, NoDatagramWaitingGivesZeroAndNoSender) {
  uint8_t buffer[64];
  // ReceiveFrame is called directly because it must return at once when nothing is there. Result 0
  // alone therefore does not mean that a frame came; the zero sender and zero length tell the two
  // cases apart.
  const ReceiveResult received = ReceiveFrame(buffer, 64);
  EXPECT_EQ(received.result, 0u);
  EXPECT_EQ(received.senderAddress, 0u);
  EXPECT_EQ(received.senderPort, 0);
  EXPECT_EQ(received.bodyLength, 0u);
}

TEST_F(FrameTest, PlainFrameFoldsCheckValueIntoLowBitsOfLongBodies) {
  // The sizes surround 32, where the layout changes: shorter bodies carry the check value openly
  // in the header word, longer ones have it folded into their first 32 bytes.
  for (size_t size : {size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{1000}, size_t{8192}}) {
    SCOPED_TRACE(size);
    const Bytes body = RandomBody(size, static_cast<uint32_t>(size));
    ASSERT_EQ(SendPlainFrame(body.data(), static_cast<int32_t>(size), peer.Address()), 0u);
    std::optional<Bytes> datagram = peer.ReceiveRaw(kWaitMs);
    ASSERT_TRUE(datagram);
    ASSERT_EQ(datagram->size(), size + 4);
    // The check value is taken over the body as the caller passed it, before any low bits are
    // exchanged, so a receiver must restore those bits before it verifies.
    const uint32_t check = test::ReferenceCheckValue(body.data(), size);
    const uint32_t header = LoadU32(datagram->data());
    const uint8_t* wire = datagram->data() + 4;
    if (size < 32) {
      EXPECT_EQ(header, check);
      EXPECT_EQ(0, std::memcmp(wire, body.data(), size));
    } else {
      // For a long body, bit i of the check value changes places with the low bit of body byte i.
      // With body[5] = 0xC7 and check bit 5 clear, header bit 5 becomes 1 and byte 5 travels as
      // 0xC6; the upper seven bits stay as they were.
      for (size_t i = 0; i < size; ++i) {
        if (i < 32) {
          EXPECT_EQ((header >> i) & 1u, body[i] & 1u) << i;
          EXPECT_EQ(wire[i] & 1u, (check >> i) & 1u) << i;
          EXPECT_EQ(wire[i] & 0xFEu, body[i] & 0xFEu) << i;
        } else {
          // A fatal assertion stops at the first differing byte instead of reporting thousands of
          // them for the largest body.
          ASSERT_EQ(wire[i], body[i]) << i;
        }
      }
    }
    std::optional<test::ParsedFrame> parsed = test::ParseFrame(*datagram);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->intact);
    EXPECT_FALSE(parsed->extended);
    EXPECT_EQ(parsed->body, body);
  }
}

TEST_F(FrameTest, ExtendedFrameCarriesFlagAndCheckWord) {
  for (uint32_t compressed : {0u, 1u}) {
    const Bytes body = RandomBody(100, compressed);
    ASSERT_EQ(SendExtendedFrame(body.data(), 100, peer.Address(), compressed), 0u);
    std::optional<Bytes> datagram = peer.ReceiveRaw(kWaitMs);
    ASSERT_TRUE(datagram);
    // 110 is the 100-byte body plus a 10-byte header: a zero word that marks the extended form,
    // the check word at offset 4, the compressed flag at 8 and the header length at 9.
    ASSERT_EQ(datagram->size(), 110u);
    EXPECT_EQ(LoadU32(datagram->data()), 0u);
    EXPECT_EQ((*datagram)[8], compressed);
    EXPECT_EQ((*datagram)[9], 10);
    std::optional<test::ParsedFrame> parsed = test::ParseFrame(*datagram);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->intact);
    // The body comes back unchanged for both flag values: sending records the flag but compresses
    // nothing, so a caller passes bytes that are already compressed.
    EXPECT_EQ(parsed->body, body);
  }
}

TEST_F(FrameTest, ReceiveRestoresPeerBodiesExactly) {
  for (bool extended : {false, true}) {
    for (size_t size : {size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{1000}, size_t{8192}}) {
      SCOPED_TRACE(testing::Message() << "extended " << extended << " size " << size);
      const Bytes body = RandomBody(size, static_cast<uint32_t>(size + 100));
      ASSERT_EQ(extended ? peer.SendExtended(body, false, LibraryPort()) : peer.Send(body, LibraryPort()),
                0u);
      test::ReceivedFrame frame = test::ReceiveWithin(kWaitMs);
      ASSERT_EQ(frame.result, 0u);
      // SourceAddress is expected rather than Address because some systems do not keep loopback
      // addresses apart. The test that insists on Address first asks DistinctLoopbackAddresses.
      EXPECT_EQ(frame.sender, peer.SourceAddress());
      EXPECT_EQ(frame.senderPort, peer.Port());
      EXPECT_EQ(frame.length, size);
      EXPECT_EQ(frame.body, body);
    }
  }
}

// A refused frame must give its caller neither a sender to answer nor a length to read. The
// expectations are not fatal, so a loop goes on, and the caller's SCOPED_TRACE names the case.
void ExpectRejected(const test::ReceivedFrame& frame, uint32_t result) {
  EXPECT_EQ(frame.result, result);
  EXPECT_EQ(frame.sender, 0u);
  EXPECT_EQ(frame.senderPort, 0);
  EXPECT_EQ(frame.length, 0u);
}

TEST_F(FrameTest, RejectsEveryFlippedBitOfHeaderWordAndBody) {
  struct Case {
    size_t bodySize;
    bool extended;
  };
  // One case for each place the check value can be: folded into a long body, open in the header
  // word of a short one, and in the separate word of an extended frame.
  const Case cases[] = {{64, false}, {20, false}, {40, true}};
  for (const Case& c : cases) {
    const Bytes frame = c.extended ? test::BuildExtendedFrame(RandomBody(c.bodySize, 5), false)
                                   : test::BuildPlainFrame(RandomBody(c.bodySize, 5));
    // The stored word and every body byte; flags and header length of the
    // extended frame are no part of the check.
    const size_t wordAt = c.extended ? 4 : 0;
    const size_t bodyAt = c.extended ? 10 : 4;
    std::vector<size_t> positions;
    for (size_t i = wordAt; i < wordAt + 4; ++i) positions.push_back(i);
    for (size_t i = bodyAt; i < frame.size(); ++i) positions.push_back(i);
    for (size_t at : positions) {
      for (int bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE(testing::Message() << "body " << c.bodySize << " byte " << at << " bit " << bit);
        // Each round starts from a fresh copy, so exactly one bit differs from the valid frame.
        // The 64-byte case alone sends 68 * 8 = 544 datagrams.
        Bytes damaged = frame;
        damaged[at] = static_cast<uint8_t>(damaged[at] ^ (1u << bit));
        ASSERT_EQ(peer.SendRaw(damaged, LibraryPort()), 0u);
        ExpectRejected(test::ReceiveWithin(kWaitMs), kBadFrame);
      }
    }
    // The undamaged frame must still pass; without this, a receiver that refused everything would
    // satisfy the loop above.
    ASSERT_EQ(peer.SendRaw(frame, LibraryPort()), 0u);
    EXPECT_EQ(test::ReceiveWithin(kWaitMs).length, c.bodySize);
  }
}

TEST_F(FrameTest, RejectsDatagramsTooShortForTheirHeader) {
  // A frame without a body counts as too short. Four bytes of plain header leave nothing behind
  // them, and neither does an extended header length of 13 in a datagram of 13 bytes.
  const Bytes cases[] = {
      {},
      {1},
      {1, 2, 3},
      {1, 2, 3, 4},                      // plain header, no body
      {0, 0, 0, 0},                      // marker only
      {0, 0, 0, 0, 1, 2, 3, 4, 0},       // extended, shorter than its header
      {0, 0, 0, 0, 1, 2, 3, 4, 0, 10},   // extended header, no body
      {0, 0, 0, 0, 1, 2, 3, 4, 0, 200, 1, 2, 3},  // header length past the end
      {0, 0, 0, 0, 1, 2, 3, 4, 0, 13, 1, 2, 3},   // header length equal to length
  };
  for (const Bytes& datagram : cases) {
    SCOPED_TRACE(datagram.size());
    ASSERT_EQ(peer.SendRaw(datagram, LibraryPort()), 0u);
    ExpectRejected(test::ReceiveWithin(kWaitMs), kBadFrame);
  }
}

TEST_F(FrameTest, EmptyDatagramIsDrainedAndLaterFramesArrive) {
  // Both datagrams are queued before the first receive, so the empty one is in front. It has to be
  // reported as a bad frame: result 0 with no sender would look like an empty queue, although a
  // datagram was taken.
  ASSERT_EQ(peer.SendRaw({}, LibraryPort()), 0u);
  ASSERT_EQ(peer.Send({9, 8, 7}, LibraryPort()), 0u);
  ExpectRejected(test::ReceiveWithin(kWaitMs), kBadFrame);
  test::ReceivedFrame frame = test::ReceiveWithin(kWaitMs);
  EXPECT_EQ(frame.result, 0u);
  EXPECT_EQ(frame.body, (Bytes{9, 8, 7}));
}

TEST_F(FrameTest, BodyLargerThanRoomIsTooBig) {
  const Bytes body = RandomBody(100, 1);
  ASSERT_EQ(peer.Send(body, LibraryPort()), 0u);
  // The second argument is the room for the body: 99 is one byte short for 100 bytes, and 100 fits
  // exactly. The body is sent again for the second receive, which does not count on the refused
  // datagram still waiting.
  ExpectRejected(test::ReceiveWithin(kWaitMs, 99), kMsgTooBig);
  ASSERT_EQ(peer.Send(body, LibraryPort()), 0u);
  EXPECT_EQ(test::ReceiveWithin(kWaitMs, 100).body, body);
}

TEST_F(FrameTest, DatagramLargerThanPacketBufferIsTooBig) {
  SmallPacketBuffer small(1000);
  ASSERT_EQ(peer.Send(RandomBody(1200, 2), LibraryPort()), 0u);
  ExpectRejected(test::ReceiveWithin(kWaitMs), kMsgTooBig);
  // The limit covers header and body together: 996 + 4 fills the 1000-byte buffer exactly and is
  // accepted, while the 1204-byte datagram before it is not.
  const Bytes body = RandomBody(996, 3);
  ASSERT_EQ(peer.Send(body, LibraryPort()), 0u);
  EXPECT_EQ(test::ReceiveWithin(kWaitMs).body, body);
}

TEST_F(FrameTest, SendLimitsFollowPacketBufferSize) {
  SmallPacketBuffer small(1000);
  const Bytes body = RandomBody(1000, 4);
  struct Case {
    bool extended;
    int32_t size;
    uint32_t result;
  };
  // The largest body is the buffer size less the header, so 1000 - 4 = 996 for plain and 1000 - 10
  // = 990 for extended frames; one byte more is refused. A size of 0 reports success but sends
  // nothing.
  const Case cases[] = {{false, 996, 0}, {false, 997, kMsgTooBig}, {false, 0, 0},
                        {true, 990, 0},  {true, 991, kMsgTooBig},  {true, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "extended " << c.extended << " size " << c.size);
    uint32_t result = c.extended ? SendExtendedFrame(body.data(), c.size, peer.Address(), 0)
                                 : SendPlainFrame(body.data(), c.size, peer.Address());
    EXPECT_EQ(result, c.result);
    // Where no datagram is expected the full wait would be spent each time, so silence is judged
    // after 100 ms.
    std::optional<test::PeerFrame> frame = peer.Receive(c.result == 0 && c.size > 0 ? kWaitMs : 100);
    if (c.result == 0 && c.size > 0) {
      ASSERT_TRUE(frame);
      EXPECT_TRUE(frame->intact);
      EXPECT_EQ(frame->body.size(), static_cast<size_t>(c.size));
    } else {
      EXPECT_FALSE(frame);
    }
  }
}

TEST_F(FrameTest, BodyBeyondLargestUdpPayloadFailsAtTheSend) {
  // The packet buffer must hold the body with the larger header; otherwise the library's own size
  // limit would give the same result and the socket's refusal would go untested. An IPv4 UDP
  // payload ends at 65535 - 20 - 8 = 65507 bytes, so 65508 is too long even without a header.
  ASSERT_GE(transportState.packetBufferSize, 65508u + 10u);
  const Bytes body(65508, 1);
  EXPECT_EQ(SendPlainFrame(body.data(), 65508, peer.Address()), kMsgTooBig);
  EXPECT_EQ(SendExtendedFrame(body.data(), 65508, peer.Address(), 1), kMsgTooBig);
}

TEST_F(FrameTest, FilteredSenderIsRejectedWhateverItSends) {
  const FilterEntry others[] = {{HostOrder(test::LoopbackAddress(3)), 1}};
  InstallFilter(others, 1);
  ASSERT_EQ(peer.Send({1, 2, 3}, LibraryPort()), 0u);
  EXPECT_EQ(test::ReceiveWithin(kWaitMs).result, 0u);

  // 256 addresses from last octet 0 cover the whole 127.0.0.x range, so the peer is caught
  // whichever of these addresses it appears under.
  const FilterEntry mine[] = {{HostOrder(test::LoopbackAddress(0)), 256}};
  InstallFilter(mine, 1);
  ASSERT_EQ(peer.Send({1, 2, 3}, LibraryPort()), 0u);
  ExpectRejected(test::ReceiveWithin(kWaitMs), kSenderFiltered);
  // One byte is no valid frame, yet the result is kSenderFiltered and not kBadFrame: the filter
  // decides before the frame's contents do.
  ASSERT_EQ(peer.SendRaw({0xAB}, LibraryPort()), 0u);
  ExpectRejected(test::ReceiveWithin(kWaitMs), kSenderFiltered);

  ClearFilter();
  ASSERT_EQ(peer.Send({4, 5}, LibraryPort()), 0u);
  EXPECT_EQ(test::ReceiveWithin(kWaitMs).body, (Bytes{4, 5}));
}

TEST_F(FrameTest, CompressedFrameWithoutPluginIsRefused) {
  ASSERT_EQ(transportState.compressionAvailable, 0u);
  // The body is random, not compressed data; the flag alone must lead to the refusal. The frame is
  // otherwise valid, so the result names the missing compression rather than damage.
  ASSERT_EQ(peer.SendExtended(RandomBody(50, 6), true, LibraryPort()), 0u);
  ExpectRejected(test::ReceiveWithin(kWaitMs), kCompressionOff);
}

// A stand-in for the plug-in's expansion: the first byte gives a length, and
// the output is that many copies of the second byte; 255 means "broken".
int32_t FakeExpand(const uint8_t* input, uint8_t* output, uint32_t room) {
  if (input[0] == 255) return -1;
  // The first byte counts in tens: 20 gives 200 output bytes, which fit a room of 1000 but not one
  // of 199.
  int32_t length = input[0] * 10;
  if (static_cast<uint32_t>(length) > room) return -1;
  std::memset(output, input[1], static_cast<size_t>(length));
  return length;
}

TEST_F(FrameTest, CompressedFrameIsExpandedWithinTheRoom) {
  transportState.expandEntry = &FakeExpand;
  transportState.compressionAvailable = 1;
  struct Case {
    uint8_t lengthByte;
    int32_t room;
    uint32_t result;
    uint32_t length;
  };
  const Case cases[] = {{20, 1000, 0, 200}, {20, 199, kBadFrame, 0}, {255, 1000, kBadFrame, 0}};
  for (const Case& c : cases) {
    // The conversion to int makes the trace print a number; a uint8_t would be streamed as a
    // character.
    SCOPED_TRACE(int{c.lengthByte});
    ASSERT_EQ(peer.SendExtended({c.lengthByte, 0x5A, 0, 0}, true, LibraryPort()), 0u);
    test::ReceivedFrame frame = test::ReceiveWithin(kWaitMs, c.room);
    EXPECT_EQ(frame.result, c.result);
    EXPECT_EQ(frame.length, c.length);
    if (c.result == 0) {
      EXPECT_EQ(frame.sender, peer.SourceAddress());
      EXPECT_EQ(frame.body, Bytes(c.length, 0x5A));
    }
  }
  // The flag is cleared before the entry, so compression is at no point marked available with a
  // null function behind it.
  transportState.compressionAvailable = 0;
  transportState.expandEntry = nullptr;
}

// An expansion that reads past the body, as a stored block claiming more
// bytes than the frame holds does: it returns the first 64 input bytes.
int32_t ReadPastBody(const uint8_t* input, uint8_t* output, uint32_t room) {
  if (room < 64) return -1;
  // The test below passes a 4-byte body, so 60 of these bytes lie behind it. Reading them is the
  // purpose here and relies on the receive buffer reaching that far.
  std::memcpy(output, input, 64);
  return 64;
}

TEST_F(FrameTest, ExpansionSeesZerosBehindTheBodyNotEarlierDatagrams) {
  transportState.expandEntry = &ReadPastBody;
  transportState.compressionAvailable = 1;
  // A plain frame first leaves its bytes in the receive buffer.
  Bytes buffer(65536 + 16, 0);
  // The plain frame fills 68 bytes of the receive buffer. The extended one after it takes 10 + 4 =
  // 14, so without clearing, the expansion would find 0x5F in the bytes from offset 14 on.
  const Bytes secret(64, 0x5F);
  ASSERT_EQ(peer.Send(secret, LibraryPort()), 0u);
  // Both waits count from this one start and share a single limit. The unsigned difference stays
  // right when the millisecond counter wraps. Waiting is needed because ReceiveFrame does not
  // block.
  const uint32_t start = RealClockMs();
  while (PendingBytes() == 0 && RealClockMs() - start < kWaitMs) SleepMs(1);
  ReceiveResult received = ReceiveFrame(buffer.data(), 65536);
  ASSERT_EQ(received.result, 0u);
  ASSERT_EQ(received.bodyLength, secret.size());

  const Bytes body = {1, 2, 3, 4};
  ASSERT_EQ(peer.SendExtended(body, true, LibraryPort()), 0u);
  while (PendingBytes() == 0 && RealClockMs() - start < kWaitMs) SleepMs(1);
  received = ReceiveFrame(buffer.data(), 65536);
  ASSERT_EQ(received.result, 0u);
  Bytes expected(64, 0);
  std::copy(body.begin(), body.end(), expected.begin());
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + received.bodyLength), expected);
  transportState.compressionAvailable = 0;
  transportState.expandEntry = nullptr;
}

TEST_F(FrameTest, NothingIsSentToAddressZero) {
  // The second peer uses the same port as the fixture's and differs from it in address alone, so
  // the test means nothing where the system does not separate the two.
  if (!test::TestPeer::DistinctLoopbackAddresses()) {
    GTEST_SKIP() << "sockets on distinct loopback addresses are not distinct here";
  }
  // Where a datagram to 0.0.0.0 would arrive: this machine, at the port.
  test::TestPeer local(1, peer.Port());
  ASSERT_TRUE(local.IsOpen());
  const Bytes body = RandomBody(40, 9);
  EXPECT_EQ(SendPlainFrame(body.data(), 40, 0), kAddrNotAvail);
  EXPECT_EQ(SendExtendedFrame(body.data(), 40, 0, 0), kAddrNotAvail);
  EXPECT_FALSE(local.ReceiveRaw(200).has_value());
}

TEST_F(FrameTest, ReachesEachPeerByAddressAtDestinationPort) {
  if (!test::TestPeer::DistinctLoopbackAddresses()) {
    GTEST_SKIP() << "sockets on distinct loopback addresses are not distinct here";
  }
  test::TestPeer third(3, peer.Port());
  test::TestPeer fourth(4, peer.Port());
  ASSERT_TRUE(third.IsOpen());
  ASSERT_TRUE(fourth.IsOpen());
  for (test::TestPeer* p : {&third, &fourth}) {
    // The seed is the peer's address, so the two bodies differ and an echo delivered to the wrong
    // peer would show. The second loop builds the same bytes again for its comparison.
    const Bytes body = RandomBody(40, p->Address());
    ASSERT_EQ(p->Send(body, LibraryPort()), 0u);
    test::ReceivedFrame frame = test::ReceiveWithin(kWaitMs);
    ASSERT_EQ(frame.result, 0u);
    EXPECT_EQ(frame.sender, p->Address());
    EXPECT_EQ(frame.body, body);
    // A reply names an address but no port: it goes to the configured destination port, which is
    // why both extra peers were opened on the port of the fixture's peer.
    ASSERT_EQ(SendPlainFrame(frame.body.data(), 40, frame.sender), 0u);
  }
  for (test::TestPeer* p : {&third, &fourth}) {
    std::optional<test::PeerFrame> echoed = p->Receive(kWaitMs);
    ASSERT_TRUE(echoed);
    EXPECT_TRUE(echoed->intact);
    EXPECT_EQ(echoed->body, RandomBody(40, p->Address()));
  }
  EXPECT_FALSE(peer.Receive(50));
}

// Bodies whose plain header word would be 0: a long body with every low bit
// of its first 32 bytes clear, and a short body whose check value is 0.
std::vector<Bytes> ZeroHeaderWordBodies() {
  // The header word of a long body consists of the low bits of its first 32 bytes. 0x80, 0x10,
  // 0x20 and the zeros are all even, so the word is 0, the value that marks an extended frame.
  Bytes data(32, 0);
  data[0] = 0x80;  // MSG_DATA, little-endian 0x1080
  data[1] = 0x10;
  data[2] = 0x20;  // length 32
  Bytes shortBody = {'a', 'b', 'c'};
  // A message followed by its own check value, most significant byte first,
  // has the check value 0.
  const uint32_t check = test::ReferenceCheckValue(shortBody.data(), shortBody.size());
  // The shifts 24, 16, 8 and 0 append the check value from its top byte down. The result is 7
  // bytes long, below 32, so its header word is the check value itself.
  for (int shift = 24; shift >= 0; shift -= 8) shortBody.push_back(static_cast<uint8_t>(check >> shift));
  return {data, shortBody};
}

TEST_F(FrameTest, BodyWithZeroHeaderWordTravelsAsUncompressedExtendedFrame) {
  for (const Bytes& body : ZeroHeaderWordBodies()) {
    SCOPED_TRACE(body.size());
    if (body.size() >= 32) {
      // These assertions confirm that the body really has a zero header word; otherwise the test
      // could pass without reaching the case it is about.
      for (size_t i = 0; i < 32; ++i) ASSERT_EQ(body[i] & 1u, 0u);
    } else {
      ASSERT_EQ(test::ReferenceCheckValue(body.data(), body.size()), 0u);
    }
    // The caller asks for a plain frame and SendPlainFrame changes the form by itself. The
    // datagrams are then 32 + 10 = 42 and 7 + 10 = 17 bytes long.
    ASSERT_EQ(SendPlainFrame(body.data(), static_cast<int32_t>(body.size()), peer.Address()), 0u);
    std::optional<Bytes> datagram = peer.ReceiveRaw(kWaitMs);
    ASSERT_TRUE(datagram);
    ASSERT_EQ(datagram->size(), body.size() + 10);
    EXPECT_EQ((*datagram)[8], 0);
    EXPECT_EQ((*datagram)[9], 10);
    std::optional<test::ParsedFrame> parsed = test::ParseFrame(*datagram);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->extended);
    EXPECT_FALSE(parsed->compressed);
    EXPECT_TRUE(parsed->intact);
    EXPECT_EQ(parsed->body, body);
  }
}

// The test peer, which plays thousands of clients in the benchmark, sends
// such bodies as the library does: a plain frame of them would start with a
// zero word and be read as a damaged extended one.
TEST_F(FrameTest, PeerSendsBodiesWithZeroHeaderWordSoThatTheyArrive) {
  for (const Bytes& body : ZeroHeaderWordBodies()) {
    SCOPED_TRACE(body.size());
    ASSERT_EQ(peer.Send(body, LibraryPort()), 0u);
    test::ReceivedFrame frame = test::ReceiveWithin(kWaitMs);
    ASSERT_EQ(frame.result, 0u);
    EXPECT_EQ(frame.body, body);
  }
}

TEST(FrameLoop, BodyWithZeroHeaderWordArrivesIntactAtTheLibrary) {
  // The library sends to its own receive port.
  auto endpoints = std::make_unique<test::LibraryEndpoints>(1);
  ASSERT_EQ(endpoints->OpenResult(), 0u);
  const uint16_t port = endpoints->ReceivePort();
  // The first pair of endpoints serves to learn a free port. It must be gone before the next line,
  // since make_unique would build the new object while the old one still held the port that it is
  // to bind.
  endpoints.reset();
  endpoints = std::make_unique<test::LibraryEndpoints>(port, kBindFixed, port);
  ASSERT_EQ(endpoints->OpenResult(), 0u);
  for (const Bytes& body : ZeroHeaderWordBodies()) {
    SCOPED_TRACE(body.size());
    ASSERT_EQ(SendPlainFrame(body.data(), static_cast<int32_t>(body.size()), test::LoopbackAddress(1)), 0u);
    test::ReceivedFrame frame = test::ReceiveWithin(kWaitMs);
    ASSERT_EQ(frame.result, 0u);
    EXPECT_EQ(frame.body, body);
  }
}

constexpr CheckKey kPeerKey{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};

uint32_t KeyedCheckOf(const Bytes& body) { return KeyedCheck(kPeerKey, body.data(), body.size()); }

TEST_F(FrameTest, KeyedFramesKeepTheLayoutWithTheKeyedCheckInPlaceOfThePlainOne) {
  // The last argument makes frames to this address keyed from the start, without waiting for a
  // proof from the peer.
  SetPeerKey(peer.Address(), kPeerKey, PeerRole::kHost, true);
  for (bool extended : {false, true}) {
    for (size_t size : {size_t{1}, size_t{31}, size_t{32}, size_t{1000}}) {
      SCOPED_TRACE(testing::Message() << "extended " << extended << " size " << size);
      const Bytes body = RandomBody(size, static_cast<uint32_t>(size + 7));
      const int32_t n = static_cast<int32_t>(size);
      ASSERT_EQ(extended ? SendExtendedFrame(body.data(), n, peer.Address(), 0)
                         : SendPlainFrame(body.data(), n, peer.Address()),
                0u);
      std::optional<Bytes> datagram = peer.ReceiveRaw(kWaitMs);
      ASSERT_TRUE(datagram);
      EXPECT_EQ(datagram->size(), size + (extended ? 10 : 4));
      std::optional<test::ParsedFrame> parsed = test::ParseFrame(*datagram);
      ASSERT_TRUE(parsed);
      EXPECT_EQ(parsed->extended, extended);
      EXPECT_EQ(parsed->body, body);
      EXPECT_EQ(parsed->receivedCheck, KeyedCheckOf(body));
      // ParseFrame judges by the plain check value, so a frame with a keyed one has to look
      // damaged to it. The seeds are fixed, so the outcome is the same on each run.
      EXPECT_FALSE(parsed->intact);
    }
  }
}

// A peer that holds a key with this process, as the host sees a client
// after its hello: plain frames are taken until its first keyed frame, and
// refused after it; a wrong tag is refused throughout.
TEST_F(FrameTest, PeerWithKeyIsProvenByItsFirstKeyedFrameAndThenSpeaksKeyedOnly) {
  SetPeerKey(peer.SourceAddress(), kPeerKey, PeerRole::kClient, false);
  test::TestPeer stranger{3};
  ASSERT_TRUE(stranger.IsOpen());
  const Bytes body = RandomBody(40, 11);
  const Bytes shortBody = RandomBody(12, 12);
  enum class Check { kPlain, kKeyed, kWrongTag };
  struct Step {
    const char* what;
    Check check;
    const Bytes* body;
    bool extended;
    uint32_t result;
    bool provenAfter;
  };
  // The order matters, as each step starts from the state the one before it left. A wrong tag
  // gives kBadFrame before the proof and kKeyedCheckFailed after it, and neither result changes
  // whether the peer is proven.
  const Step steps[] = {
      {"plain, in flight before the proof", Check::kPlain, &body, false, 0, false},
      {"a wrong tag before the proof", Check::kWrongTag, &body, false, kBadFrame, false},
      {"the first keyed frame", Check::kKeyed, &shortBody, false, 0, true},
      {"keyed, extended", Check::kKeyed, &body, true, 0, true},
      {"plain once proven", Check::kPlain, &body, false, kKeyedCheckFailed, true},
      {"plain extended once proven", Check::kPlain, &shortBody, true, kKeyedCheckFailed, true},
      {"a wrong tag once proven", Check::kWrongTag, &shortBody, false, kKeyedCheckFailed, true},
      {"keyed again", Check::kKeyed, &body, false, 0, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const Bytes& b = *step.body;
    uint32_t check = test::ReferenceCheckValue(b.data(), b.size());
    if (step.check == Check::kKeyed) check = KeyedCheckOf(b);
    // One flipped bit, number 16, makes the tag wrong. It travels in the header word of the
    // 12-byte body and in the low bit of byte 16 of the 40-byte one, so both places are covered.
    if (step.check == Check::kWrongTag) check = KeyedCheckOf(b) ^ 0x00010000u;
    const Bytes frame = step.extended ? test::BuildExtendedFrameWithCheck(b, false, check)
                                      : test::BuildPlainFrameWithCheck(b, check);
    ASSERT_EQ(peer.SendRaw(frame, LibraryPort()), 0u);
    const test::ReceivedFrame received = test::ReceiveWithin(kWaitMs);
    if (step.result != 0) {
      ExpectRejected(received, step.result);
    } else {
      EXPECT_EQ(received.result, 0u);
      EXPECT_EQ(received.body, b);
    }
    // The state is read after each receive, so a refused frame that proved the peer, or an
    // accepted one that failed to, shows at its own step.
    const PeerCheck held = FindPeerCheck(peer.SourceAddress());
    EXPECT_EQ(held.proven, step.provenAfter);
    // The proof turns the answers keyed as well.
    EXPECT_EQ(held.sendKeyed, step.provenAfter);
    // Another address keeps the plain check throughout (where the system
    // keeps loopback addresses apart; under wine all of them are one).
    if (test::TestPeer::DistinctLoopbackAddresses()) {
      ASSERT_EQ(stranger.Send(body, LibraryPort()), 0u);
      EXPECT_EQ(test::ReceiveWithin(kWaitMs).body, body);
    }
  }
  // A forgotten key leaves the address plain again.
  ForgetPeerKey(peer.SourceAddress());
  ASSERT_EQ(peer.Send(body, LibraryPort()), 0u);
  EXPECT_EQ(test::ReceiveWithin(kWaitMs).body, body);
}

// A client holds its host's key under two addresses when its data go to
// another than the one the host answers from: the host's proof at one turns
// frames to both keyed. A host's clients each hold their own.
TEST(PeerKeys, AProvenHostGetsKeyedFramesAtEveryAddressItsKeyIsHeldFor) {
  const uint32_t answers = test::LoopbackAddress(1);
  const uint32_t data = test::LoopbackAddress(9);
  const uint32_t client = test::LoopbackAddress(5);
  SetPeerKey(answers, kPeerKey, PeerRole::kHost, false);
  SetPeerKey(data, kPeerKey, PeerRole::kHost, false);
  // The client has the same key value as the host on purpose: what the proof carries over must
  // depend on the role and not on equal keys alone.
  SetPeerKey(client, kPeerKey, PeerRole::kClient, false);
  EXPECT_FALSE(FindPeerCheck(data).sendKeyed);
  ASSERT_TRUE(MarkPeerProven(answers));
  EXPECT_TRUE(FindPeerCheck(data).sendKeyed);
  // Only sending changes at the second address. No keyed frame has come from there, so it stays
  // unproven, and plain frames from an unproven address are still taken.
  EXPECT_FALSE(FindPeerCheck(data).proven);
  EXPECT_FALSE(FindPeerCheck(client).sendKeyed);
  // This test has no fixture to clean up after it, so it removes its keys itself.
  ForgetPeerKeys();
}

}  // namespace
}  // namespace tarn
