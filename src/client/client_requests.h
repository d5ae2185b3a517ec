// The client side of the session functions: the create-player, destroy-player
// and leave handshakes with the ClientThread, and the client's player name.
// The exports make the common tests first; these run for role client.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"

namespace tarn {

// The largest player data that one create request carries: the 16-bit
// length of the message, and one datagram of plain frame.
uint32_t MaxCreatePlayerDataSize();

// The most a leave holds its caller, whatever is queued: its give-up passes
// and a few more for the work of the passes, about 0.8 s.
inline constexpr uint32_t kLeaveBoundSlackPasses = 4;
uint32_t LeaveBoundMs();

uint32_t ClientCreatePlayer(PlayerId* outId, const PlayerDesc* desc);
uint32_t ClientDestroyPlayer(PlayerId id);
uint32_t ClientCloseSession();
uint32_t ClientGetPlayerName(PlayerId id, PlayerDesc* out);

}  // namespace tarn
