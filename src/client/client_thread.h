// The ClientThread: the network thread of a joined client. Each wake-up
// drains the datagrams from the host and sends what the application queued;
// the pending requests are serviced once per pass interval on the clock, and
// the host's silence is watched once per second.
#pragma once

#include <cstdint>

namespace tarn {

// The pass interval of the pending requests.
constexpr uint32_t kClientPassMs = 10;
// Silence: one tick per second without a frame from the host.
constexpr uint32_t kSilenceTickMs = 1000;
constexpr uint32_t kSilenceNoticeAfter = 15;
constexpr uint32_t kSilenceNoticeEvery = 15;
constexpr uint32_t kSilenceLimit = 120;

// Creates both client rings empty and starts the ClientThread. TARN_OK, or
// TARN_ERR_OUT_OF_MEMORY when either ring or the thread cannot be had (the
// rings are then released again).
uint32_t StartClientThread();

// Sets the stop request and waits until the ClientThread has ended and
// released both rings.
void StopClientThread();

// Pass by pass, for the thread and for tests that drive the loop directly.
// Reads the clock into lastSilenceTick as the thread starts, so that the
// host's silence is counted from the join.
void BeginClientLoop();
// One pass without its wait, whatever the clock says of the request passes:
// the host's datagrams, the application's messages, the pending requests,
// then the silence watch.
void ClientPass();
// One wake-up of the thread with the clock reading now: the host's
// datagrams and the application's messages, the pending requests only when
// their pass is due (a new request's first pass is due at once), then the
// silence watch. Without drain the socket is not read (the wake-up came from
// the application alone). True when the drain stopped at its bound.
bool ClientWake(uint32_t now, bool drain = true);
// How long the thread may wait after a wake-up before due work.
uint32_t ClientMsUntilDue(uint32_t now);
// The drain (unless drain is false) and the flush; true when the drain
// stopped at its bound.
bool ClientReceiveAndFlush(bool drain = true);
void WatchSilence(uint32_t now);
// Handles one frame from the host address.
void DispatchFromHost(const uint8_t* msg, uint32_t received);
void FlushClientOutgoing();
void SilenceTick();
void LoseSession();
void QueueServerSilent();

}  // namespace tarn
