// A network thread's start together with its two rings.
#include "messaging/thread_rings.h"

#include "diagnostics/trace.h"
#include "tarn/tarn.h"

namespace tarn {

uint32_t StartThreadWithRings(LibraryThread& t, ThreadMain main, const Waker& waker,
                              MessageRing& incoming, MessageRing& outgoing) {
  CreateRing(incoming);
  CreateRing(outgoing);
  // A ring without slots would drop every message in silence: the start
  // fails instead, as one that cannot start its thread does.
  uint32_t started = TARN_ERR_OUT_OF_MEMORY;
  if (incoming.slots != nullptr && outgoing.slots != nullptr) started = StartLibraryThread(t, main, waker);
  if (started != TARN_OK) DestroyThreadRings(incoming, outgoing);
  return started;
}

void DestroyThreadRings(MessageRing& incoming, MessageRing& outgoing) {
  // What a closing session did not send: one line, however many.
  const uint32_t unsent = RingMessageCount(outgoing);
  if (unsent != 0 && Observing()) TraceUnsentAtClose(outgoing.name, unsent);
  DestroyRing(incoming);
  DestroyRing(outgoing);
}

}  // namespace tarn
