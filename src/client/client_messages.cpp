// The client application's sends, takes and waits.
#include "client/client_messages.h"

#include "client/client_thread.h"
#include "messaging/link.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "protocol/message_read.h"
#include "state/library_state.h"
#include "transport/send_at_once.h"

namespace tarn {
namespace {

// The frame that FlushClientOutgoing would send for it.
uint32_t SendPlainMessageAtOnce(const uint8_t* message, uint32_t length, uint32_t address) {
  return SendPlainFrameAtOnce(message, static_cast<int32_t>(length), address);
}

// The host's data are delivered on the application thread; its replies and
// notices go on to the ClientThread, which ends the requests and the
// session. Only the host's datagrams count, as the ClientThread's drain
// counts them; each is a sign of life, taken or not.
bool HandleOnApplicationThread(const uint8_t* message, uint32_t length, uint32_t sender) {
  LibraryState& s = State();
  if (sender != s.session.hostAddress) return true;
  // Relaxed: it only resets the silence count, which the ClientThread reads
  // once a second.
  s.client.hostHeard.store(1, std::memory_order_relaxed);
  TakenMessage taken{};
  if (!TakeMessage(Receiver::ClientThread, message, length, &taken)) return true;
  if (taken.header.type != MSG_DATA) return false;
  DataView data;
  if (ReadData(taken, &data) && data.payloadSize > 0) {
    Deliver(s.client.link, data.payload, data.payloadSize, s.client.serverPlayerId);
  }
  return true;
}

constexpr ApplicationRead kClientRead{HandleOnApplicationThread, Expansion::kExpand};

void DispatchHanded(const uint8_t* message, uint32_t length, uint32_t) { DispatchFromHost(message, length); }

}  // namespace

uint32_t SendToServer(const uint8_t* data, uint32_t size) {
  LibraryState& s = State();
  const uint32_t length = BuildData(s.buffers.applicationBuffer, kBufferSize, data, size);
  SendOrQueue(s.client.link, s.buffers.applicationBuffer, length, s.client.serverDataAddress,
              SendPlainMessageAtOnce);
  return TARN_OK;
}

uint32_t ClientTakeMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag) {
  return TakeMessage(State().client.link, kClientRead, buffer, size, tag);
}

uint32_t ClientWaitForMessage(uint32_t timeoutMs) {
  return WaitForMessage(State().client.link, kClientRead, timeoutMs);
}

uint32_t ClientGetServerId(PlayerId* out) {
  *out = State().client.serverPlayerId;
  return TARN_OK;
}

void HandleHandedFromHost() {
  LibraryState& s = State();
  HandleHanded(s.client.link, s.buffers.networkBuffer, DispatchHanded);
}

}  // namespace tarn
