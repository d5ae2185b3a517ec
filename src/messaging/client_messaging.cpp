// The client's ends of clientOutgoing and clientIncoming.
#include "messaging/client_messaging.h"

#include "messaging/send_or_queue.h"
#include "protocol/message_build.h"
#include "queue/message_ring.h"
#include "state/library_state.h"
#include "transport/send_at_once.h"

namespace tarn {
namespace {

// The frame that FlushClientOutgoing would send for it.
uint32_t SendPlainMessageAtOnce(const uint8_t* message, uint32_t length, uint32_t address) {
  // The result decides what SendOrQueue does next: a would-block error means the message did not
  // leave and goes into the ring instead.
  return SendPlainFrameAtOnce(message, static_cast<int32_t>(length), address);
}

}  // namespace

uint32_t SendToServer(const uint8_t* data, uint32_t size) {
  LibraryState& s = State();
  // The message is built in the one shared applicationBuffer, so a second call must not start
  // before SendOrQueue is done with it.
  const uint32_t length = BuildData(s.buffers.applicationBuffer, kBufferSize, data, size);
  ClientBlock& c = s.client;
  SendOrQueue(s.buffers.applicationBuffer, length, c.serverDataAddress, c.clientOutgoing, c.sendLock,
              c.clientThread, SendPlainMessageAtOnce);
  // Tells only that the message was handed to SendOrQueue, whose outcome is not passed on.
  return TARN_OK;
}

uint32_t ClientGetMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag) {
  uint32_t length = 0;
  uint32_t messageTag = 0;
  // Popping into locals leaves the caller's size and tag untouched when the ring is empty.
  if (!PopMessage(buffer, &length, State().client.clientIncoming, &messageTag)) {
    return TARN_ERR_NO_MESSAGE;
  }
  *size = length;
  *tag = messageTag;
  return TARN_OK;
}

bool ClientMessageWaiting() { return RingHasMessages(State().client.clientIncoming); }

uint32_t ClientGetServerId(PlayerId* out) {
  *out = State().client.serverPlayerId;
  return TARN_OK;
}

void QueueToClient(const uint8_t* bytes, uint32_t length, uint32_t tag) {
  // Unlike Deliver, this makes no call to wake a waiting application, and the caller does not
  // learn whether the push succeeded.
  PushMessage(bytes, length, State().client.clientIncoming, tag);
}

}  // namespace tarn
