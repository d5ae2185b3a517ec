// One frame sent and received on loopback through the library, against the
// same datagram sent and received on plain sockets in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/byte_order.h"
#include "platform/socket.h"
#include "transport/endpoints.h"
#include "transport/frames.h"
#include "transport/peer_keys.h"
#include "transport/transport_state.h"

namespace {

// Shows what the library's framing adds to a loopback datagram by timing one send and one receive
// per iteration, over bare sockets and through the library's endpoints. Both benchmarks poll in a
// loop until their datagram arrives, and both count only body bytes as processed, so their
// throughputs compare directly.
const uint32_t kLoopback = tarn::MakeAddress(127, 0, 0, 1);

std::vector<uint8_t> Body(size_t size) {
  std::vector<uint8_t> body(size);
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<uint8_t>(i * 7u + 1u);
  return body;
}

// Endpoints that send to their own receive port.
bool OpenLoop() {
  uint16_t port = 0;
  // With port 0 the system picks a free port, whose number is known only once the socket is bound.
  // The endpoints are therefore closed and opened again with that number as both receive and
  // destination port.
  if (tarn::OpenEndpoints(tarn::kBindFixed, &port, 0) != 0) return false;
  tarn::GetLocalPort(tarn::transportState.receiveSocket, &port);
  tarn::CloseEndpoints();
  return tarn::OpenEndpoints(tarn::kBindFixed, &port, port) == 0;
}

// The round trip of one frame through the library's own frame code, with
// the plain check, or with the keyed check that two proven peers use.
void FrameRoundTrip(benchmark::State& state, bool keyed) {
  if (!OpenLoop()) {
    state.SkipWithError("endpoints do not open");
    return;
  }
  if (keyed) {
    tarn::SetPeerKey(kLoopback, tarn::CheckKey{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull},
                     tarn::PeerRole::kHost, true);
    tarn::MarkPeerProven(kLoopback);
  }
  const std::vector<uint8_t> body = Body(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> buffer(65536);
  const int32_t size = static_cast<int32_t>(body.size());
  for (auto _ : state) {
    tarn::SendPlainFrame(body.data(), size, kLoopback);
    tarn::ReceiveResult received;
    while (received.senderAddress == 0 && received.result == 0) {
      received = tarn::ReceiveFrame(buffer.data(), 65536);
    }
    if (received.result != 0) {
      state.SkipWithError("a frame was refused");
      break;
    }
    benchmark::DoNotOptimize(received.bodyLength);
  }
  tarn::CloseEndpoints();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_FrameRoundTrip(benchmark::State& state) { FrameRoundTrip(state, false); }
void BM_KeyedFrameRoundTrip(benchmark::State& state) { FrameRoundTrip(state, true); }

void BM_RawRoundTrip(benchmark::State& state) {
  tarn::SocketStartup();
  tarn::SocketHandle sender = tarn::kNoSocket;
  tarn::SocketHandle receiver = tarn::kNoSocket;
  uint16_t port = 0;
  tarn::CreateUdpSocket(&sender);
  tarn::CreateUdpSocket(&receiver);
  // Non-blocking, so that the receive loop spins instead of sleeping in the kernel, whose wake-up
  // would be timed too.
  tarn::SetNonBlocking(receiver, true);
  tarn::BindSocket(receiver, tarn::kAnyAddress, 0);
  tarn::GetLocalPort(receiver, &port);
  // The same datagram as the frame: the body and a 4-byte header.
  const std::vector<uint8_t> datagram = Body(static_cast<size_t>(state.range(0)) + 4);
  std::vector<uint8_t> buffer(65536 + 16);
  const int32_t size = static_cast<int32_t>(datagram.size());
  for (auto _ : state) {
    tarn::SendDatagram(sender, datagram.data(), size, kLoopback, port);
    int32_t n = 0;
    uint32_t from = 0;
    uint16_t fromPort = 0;
    while (tarn::ReceiveDatagram(receiver, buffer.data(), static_cast<int32_t>(buffer.size()), &n,
                                 &from, &fromPort) != 0) {
    }
    benchmark::DoNotOptimize(n);
  }
  tarn::CloseSocket(sender);
  tarn::CloseSocket(receiver);
  tarn::SocketCleanup();
  // The range is the body alone: at 32, each datagram carries 36 bytes and 32 are counted.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_RawRoundTrip)->Arg(32)->Arg(512)->Arg(8192);
BENCHMARK(BM_FrameRoundTrip)->Arg(32)->Arg(512)->Arg(1024)->Arg(8192);
BENCHMARK(BM_KeyedFrameRoundTrip)->Arg(32)->Arg(512)->Arg(1024)->Arg(8192);

}  // namespace

BENCHMARK_MAIN();
