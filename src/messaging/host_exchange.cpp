// The host's end of hostIncoming.
#include "messaging/host_exchange.h"

#include "queue/message_ring.h"
#include "state/library_state.h"

namespace tarn {

void QueueToHost(const uint8_t* bytes, uint32_t length, uint32_t tag) {
  PushMessage(bytes, length, State().host.hostIncoming, tag);
}

// Size and tag go straight to PopMessage, without the locals of ClientGetMessage, so leaving them
// unwritten on an empty ring rests on PopMessage itself.
uint32_t HostGetMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag) {
  return PopMessage(buffer, size, State().host.hostIncoming, tag) ? TARN_OK
                                                                   : TARN_ERR_NO_MESSAGE;
}

}  // namespace tarn
