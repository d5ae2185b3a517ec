// The datagram frames. Plain frame: u32 header word, then the body. Extended
// frame: u32 0, u32 check word, u8 flags (bit 0: compressed), u8 header
// length (10), then the body. The CRC-32/MPEG-2 of the body travels in the
// header word of a short body, and in the low bits of the first 32 bytes of
// a body of 32 bytes or more, whose own low bits then travel in the header.
//
// SendPlainFrame, SendExtendedFrame and ReceiveFrame build and read in
// packetBuffer, and an expanding receive uses the compression buffer: one
// thread at a time has them (the running network thread, a thread that it
// has left them to, as the host's pass lock does, or the application thread
// while none runs). BuildPlainFrame and BuildExtendedFrame build into the
// caller's buffer instead, so that a thread with a buffer of its own (the
// application's sends at once) builds while packetBuffer is in use. None
// allocates.
#pragma once

#include <cstdint>

#include "platform/socket.h"
#include "transport/check_value.h"

namespace tarn {

inline constexpr uint32_t kPlainHeaderLength = 4;
inline constexpr uint32_t kExtendedHeaderLength = 10;
inline constexpr uint32_t kFoldedBytes = 32;
inline constexpr uint8_t kFrameCompressed = 0x01;

// packetBuffer is sized from the socket buffers: a body as large as the
// larger of them, behind the longest header, fits it (the margin)...
inline constexpr uint32_t kPacketBufferMargin = kExtendedHeaderLength;
// ...and so does a plain frame that has to travel in the extended form (a
// body whose header word would be 0), built where its plain header would have
// started (the slack behind packetBufferSize).
inline constexpr uint32_t kPacketBufferSlack = kExtendedHeaderLength - kPlainHeaderLength;

// How a frame travels: plain, extended, or extended with a compressed body;
// kUnknown for a datagram too short to tell.
enum class FrameForm : uint8_t { kPlain, kExtended, kCompressed, kUnknown };

// The form as the trace's frame lines name it ("-" for kUnknown).
const char* FrameFormName(FrameForm form);

// Whether a receive expands compressed frames. The host refuses them: its
// clients send only plain frames, and an expansion for whoever sent the
// frame, before anyone knows who that is, would cost the host many times
// what the frame cost its sender.
enum class Expansion { kExpand, kRefuse };

// A frame built into a buffer and not yet sent: the datagram that a sender
// puts on the wire, or why it puts none, and how its send is traced.
struct BuiltFrame {
  // 0, or the refusal that the sender returns without sending.
  uint32_t result = 0;
  // The datagram within the buffer it was built in; null when there is none
  // (a refusal, or an empty body).
  const uint8_t* bytes = nullptr;
  int32_t size = 0;
  FrameForm form = FrameForm::kPlain;
  // Whether the send gets a trace line (see SendBuiltFrame).
  bool traced = false;
};

// The longest message that one plain frame carries in one datagram: what an
// IPv4 UDP datagram holds (or the packet buffer, when the system granted
// smaller socket buffers), less the plain header. The host's compressed form
// needs no more: it is sent only when it comes out shorter than the plain
// frame.
uint32_t LongestPlainBody();

// The bytes that a buffer needs for any frame the builders accept:
// packetBufferSize and the slack behind it. 0 while the endpoints are closed.
uint32_t FrameRoom();

// The checks and the frame of SendPlainFrame, built into buffer (FrameRoom()
// bytes); nothing is sent. A frame that passes the checks is traced when
// sent; a refusal is not.
BuiltFrame BuildPlainFrame(uint8_t* buffer, const uint8_t* data, int32_t size, uint32_t address);

// The same for SendExtendedFrame, whose sends are not traced: its caller
// traces them as what they carry.
BuiltFrame BuildExtendedFrame(uint8_t* buffer, const uint8_t* data, int32_t size, uint32_t address,
                              uint32_t compressed);

// Sends the frame to address at destinationPort and, when it is traced and
// the trace is on, traces the send as one of message (length bytes) with the
// send's result. Returns that result, or the frame's refusal, which is
// traced the same way when the frame is traced.
uint32_t SendBuiltFrame(const BuiltFrame& frame, const uint8_t* message, uint32_t length,
                        uint32_t address);

// Sends the body to address at destinationPort as a plain frame. A body whose
// header word would be 0 goes as an uncompressed extended frame instead,
// since every receiver reads a zero first word as the extended marker.
// 0 (also for size 0, nothing sent); kAddrNotAvail for address 0, which is
// no host's (a system would deliver it to the local machine): an unresolved
// host address sends nothing; kMsgTooBig when size is above
// packetBufferSize - 4; otherwise the socket error of the send.
uint32_t SendPlainFrame(const uint8_t* data, int32_t size, uint32_t address);

// As SendPlainFrame, with a send that never waits for room: for a message
// that its own cadence repeats (the hello), so that a full socket costs it
// one try and never holds up the thread's other work.
uint32_t SendPlainFrameWithoutWaiting(const uint8_t* data, int32_t size, uint32_t address);

// As SendPlainFrameWithoutWaiting, with the plain check even to a peer that
// holds a key: for a message to whoever holds the peer's address now, which
// the peer itself, if it still runs, refuses (the host's challenge).
uint32_t SendFrameWithPlainCheck(const uint8_t* data, int32_t size, uint32_t address);

// As SendPlainFrameWithoutWaiting, with the keyed check whenever a key is
// held for the address, even while frames to it still go plain: the
// client's hello that confirms the key, whose other frames wait for the
// host to prove itself (a host without the key would drop them).
uint32_t SendFrameKeyedWhenHeld(const uint8_t* data, int32_t size, uint32_t address);

// As SendPlainFrame in the extended form; compressed nonzero sets the flag.
// The limit is packetBufferSize - 10.
uint32_t SendExtendedFrame(const uint8_t* data, int32_t size, uint32_t address, uint32_t compressed);

// What a frame receive gives. result 0 with the sender (address in network
// byte order, port in host byte order) and the length of the body put into
// the caller's buffer; result 0 with the rest 0 when nothing waited;
// otherwise the reason the datagram was refused, with the rest 0.
struct ReceiveResult {
  uint32_t result = 0;
  uint32_t senderAddress = 0;
  uint16_t senderPort = 0;
  uint32_t bodyLength = 0;
};

// Reads one datagram and, when it is an intact frame from an unfiltered
// sender, puts its body (expanded when compressed) into buffer (room bytes).
// The result is kSenderFiltered, kMsgTooBig, kBadFrame, kCompressionOff
// (also for every compressed frame with Expansion::kRefuse, before any
// expansion) or a socket error when the frame is refused. A compressed body
// is expanded from buffer, which must then be writable for kExpansionWindow
// bytes: the plug-in is given no input length, so the bytes behind the body
// are zeroed before it runs.
ReceiveResult ReceiveFrame(uint8_t* buffer, int32_t room, Expansion expansion = Expansion::kExpand);

// What ReceiveFrame does with a datagram once read, for a read that put it
// in entry.buffer (the packet buffer, or a batched read's own buffer): the
// read's error, kSenderFiltered, or the header, the check, the unfolding and
// the expansion, traced as a receive.
ReceiveResult AcceptReceivedDatagram(const ReceivedDatagram& entry, uint8_t* buffer, int32_t room,
                                     Expansion expansion = Expansion::kExpand);

}  // namespace tarn
