// UDP sockets over IPv4, the same on every target. Every operation returns 0
// or a Windows socket error number (10035 would-block, 10040 message too big,
// 10048 address in use, ...), also on POSIX, so that callers see one set of
// numbers. Addresses are u32 in network byte order, ports u16 in host order.
#pragma once

#include <cstdint>

namespace tarn {

// An open socket; kNoSocket when none. Opaque: only the platform layer knows
// what the value stands for.
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};

// The Windows socket error numbers that callers test for by name.
inline constexpr uint32_t kSocketErrorFault = 10014;           // WSAEFAULT
inline constexpr uint32_t kSocketErrorInvalid = 10022;         // WSAEINVAL
inline constexpr uint32_t kSocketErrorWouldBlock = 10035;      // WSAEWOULDBLOCK
inline constexpr uint32_t kSocketErrorNotSocket = 10038;       // WSAENOTSOCK
inline constexpr uint32_t kSocketErrorMessageTooBig = 10040;   // WSAEMSGSIZE
inline constexpr uint32_t kSocketErrorAddressInUse = 10048;    // WSAEADDRINUSE
inline constexpr uint32_t kSocketErrorAddressNotAvailable = 10049;  // WSAEADDRNOTAVAIL
inline constexpr uint32_t kSocketErrorNotInitialised = 10093;  // WSANOTINITIALISED

// The most bytes that one UDP datagram over IPv4 carries: the 16-bit IPv4
// total length less the 20-byte IPv4 and the 8-byte UDP header.
inline constexpr uint32_t kMaxUdpPayload = 65535 - 20 - 8;

enum class SocketBuffer { kSend, kReceive };

// Socket interface start-up (version 1.1 on Windows) and clean-up. Every
// successful start-up is matched by one clean-up. On POSIX they only count.
uint32_t SocketStartup();
uint32_t SocketCleanup();
// Start-ups not yet matched by a clean-up, as counted by this layer.
int32_t SocketStartupBalance();

uint32_t CreateUdpSocket(SocketHandle* out);
uint32_t CloseSocket(SocketHandle socket);
uint32_t SetNonBlocking(SocketHandle socket, bool enable);

// Bytes waiting on the socket; 0 when none wait or the query fails. A socket
// whose next datagram is empty still reports 1, so that a drain loop reads it
// (a plain FIONREAD says 0 for it and the socket would never be read again).
uint32_t PendingDatagramBytes(SocketHandle socket);

// Waits at most timeoutMs for the socket to become readable.
bool WaitReadable(SocketHandle socket, uint32_t timeoutMs);

uint32_t SetSocketBufferSize(SocketHandle socket, SocketBuffer which, int32_t size);
uint32_t GetSocketBufferSize(SocketHandle socket, SocketBuffer which, int32_t* size);

// Binds to address:port (kAnyAddress for every local address).
inline constexpr uint32_t kAnyAddress = 0;
uint32_t BindSocket(SocketHandle socket, uint32_t address, uint16_t port);
uint32_t GetLocalPort(SocketHandle socket, uint16_t* port);

// Waits at most timeoutMs for the socket to take a datagram.
bool WaitWritable(SocketHandle socket, uint32_t timeoutMs);

// One send that never waits: on a non-blocking socket without room, 10035.
uint32_t TrySendDatagram(SocketHandle socket, const uint8_t* data, int32_t size,
                         uint32_t address, uint16_t port);

// How long a network thread's send waits for room on a non-blocking socket
// before the datagram counts as refused (10035): as a blocking send would
// wait, but never for ever.
inline constexpr uint32_t kSendRoomWaitMs = 1000;
// A wait for room that may end early asks its end at least this often.
inline constexpr uint32_t kRoomWaitSliceMs = 10;

// Asked while a send waits for room: true ends the wait at once, as its
// bound does (a session that closes, whose calls have bounds of their own).
// nullptr: the wait ends only at its bound.
using RoomWaitOver = bool (*)();

// A send that waits for room, at most kSendRoomWaitMs and no longer than
// over allows, when the socket has none: TrySendDatagram, then WaitForRoom
// and again while it reports 10035.
uint32_t SendDatagram(SocketHandle socket, const uint8_t* data, int32_t size,
                      uint32_t address, uint16_t port, RoomWaitOver over = nullptr);

// The wait of the sends above: waits for the socket to take a datagram,
// from start (a RealClockMs reading) until kSendRoomWaitMs have passed or
// over says so, whichever comes first. True when it has room.
bool WaitForRoom(SocketHandle socket, uint32_t start, RoomWaitOver over);

// Internal test hook: while set and returning true for a socket, every
// waiting send on it finds it without room, as on an uplink slower than the
// traffic: it waits its whole bound (or until over says so) and reports
// 10035. The product never sets it; nullptr removes it.
using SendRoomFault = bool (*)(SocketHandle socket);
void SetSendRoomFaultForTesting(SendRoomFault fault);
// Whether the hook says the socket has no room now.
bool SendRoomFaulted(SocketHandle socket);
// The socket that a wait for room waits on to become writable: kNoSocket
// while the hook above says it has no room (it has room that no send sees,
// and would end the wait at once), and then *timeoutMs is cut to
// kRoomWaitSliceMs, after which the waiter tries again, as a send's wait for
// room does.
SocketHandle RoomWaitTarget(SocketHandle socket, uint32_t* timeoutMs);
// Whether a hook is set at all: the sends that never wait then go one at a
// time, each asking it, so that a hook may let some datagrams of a batch go.
bool SendRoomFaultSet();

// Reads one datagram. A datagram longer than room is consumed and reported as
// 10040 on every target. Nothing waiting: 10035.
uint32_t ReceiveDatagram(SocketHandle socket, uint8_t* buffer, int32_t room,
                         int32_t* received, uint32_t* address, uint16_t* port);

// One entry of a batched read. The caller gives buffer and room; the read
// fills the rest as ReceiveDatagram fills its outputs: result 0 with the
// datagram, or the socket error of that read (10040 for a datagram longer
// than room, consumed, with received, address and port 0).
struct ReceivedDatagram {
  uint8_t* buffer;
  int32_t room;
  int32_t received;
  uint32_t address;
  uint16_t port;
  uint32_t result;
};

// Reads up to count waiting datagrams without waiting, in as few system calls
// as the system allows (Linux: one per 64; Windows: one per datagram), and
// returns how many entries it filled, in arrival order. It stops when nothing
// more waits (10035 fills no entry) and after an entry whose result is an
// error other than 10040, so that a lasting error cannot keep it reading.
uint32_t ReceiveDatagrams(SocketHandle socket, ReceivedDatagram* datagrams, uint32_t count);

// One entry of a batched send; result is set by the send.
struct OutgoingDatagram {
  const uint8_t* data;
  int32_t size;
  uint32_t address;
  uint16_t port;
  uint32_t result;
};

// Sends every datagram in order, each with the result SendDatagram would
// give it (waiting for room as it does), in as few system calls as the
// system allows. Returns the first
// nonzero result, 0 when every one went.
uint32_t SendDatagrams(SocketHandle socket, OutgoingDatagram* datagrams, uint32_t count,
                       RoomWaitOver over = nullptr);
// The same, one SendDatagram per datagram (where the system has no batched
// send, and while the test hook above is set).
uint32_t SendEachDatagram(SocketHandle socket, OutgoingDatagram* datagrams, uint32_t count,
                          RoomWaitOver over);

// Sends the datagrams in order and never waits for room, in as few system
// calls as the system allows (Linux: one per 64; Windows: one per datagram),
// and stops at the first datagram that finds no room (10035, also while the
// test hook above says so): no later one goes ahead of it. Returns how many
// it settled from the front, each with its result as TrySendDatagram gives
// it (0, or an error other than 10035: that one failed for good and the
// next goes on). Below count: datagrams[settled].result is 10035, and it and
// every later entry are left for a later call, untouched but for that.
uint32_t SendDatagramsWhileRoom(SocketHandle socket, OutgoingDatagram* datagrams, uint32_t count);
// The same, one TrySendDatagram per datagram (where the system has no
// batched send, and while a test hook is set).
uint32_t SendEachDatagramWhileRoom(SocketHandle socket, OutgoingDatagram* datagrams, uint32_t count);

// The first IPv4 address of the host name, 0 when there is none. Needs a
// started socket interface on Windows.
uint32_t LookUpHostName(const char* name);

}  // namespace tarn
