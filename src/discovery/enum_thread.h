// The EnumThread: asks the host address for its sessions, keeps the answers
// in the session list and reports them to the application's callback.
#pragma once

#include <cstdint>

namespace tarn {

// The pass interval on the clock: the answers are reported to the callback
// and the pass is counted once per interval, however often answers come.
constexpr uint32_t kEnumPassMs = 20;
// The request goes out at the start and then whenever the pass counter
// passes this value, that is on every 51st pass.
constexpr uint32_t kEnumRequestEvery = 50;

// Clears the session list and starts the EnumThread. When the thread cannot
// be started nothing counts as running and the result is
// TARN_ERR_OUT_OF_MEMORY.
uint32_t StartEnumThread();

// Sets the stop request and waits until the EnumThread has ended. Only for a
// running enumeration, and never on the EnumThread.
void StopEnumThread();

// The EnumThread's loop, pass by pass. Tests drive them directly.
void SendEnumRequest();
// Drains the receive socket into OnSessionInfo, as a wake-up between passes
// does.
void EnumReceive();
// Handles one received message of received bytes from sender.
void OnSessionInfo(const uint8_t* msg, uint32_t received, uint32_t sender);
// Drains the receive socket and counts the pass, sending the request again
// when the counter passes kEnumRequestEvery: the answers of this pass are in
// the list before the wait, and a host that missed a request hears it again.
void EnumReceiveAndCount(uint32_t& passCounter);

}  // namespace tarn
