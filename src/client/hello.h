// The client's hello to its host: right after the join, a nonce to the host;
// a tarn host answers with its own, and the client holds the key of the two.
// It then sends only its hellos keyed, from which the host takes the key; the
// host's first keyed frame proves the host, and from then on every frame of
// the client carries the keyed check, which proves it to the host. A host of
// the original wire drops the unknown type: the hellos are given up after a
// few passes and the client goes on with the plain check, as without them.
//
// ClientThread only.
#pragma once

#include <cstdint>

#include "protocol/message_catalogue.h"

namespace tarn {

// A hello goes out once every this many client passes, kHelloTries times in
// each stage: about a second before an unanswered one is given up.
inline constexpr uint32_t kHelloPassesApart = 20;
inline constexpr uint32_t kHelloTries = 5;

// Draws the nonce and sends the first hello at the next pass due (now).
void BeginHello(uint32_t now);
// Whether a hello pass is still to come, and how long until it is due.
bool HelloRunning();
uint32_t MsUntilHelloPass(uint32_t now);
// Sends the hello of the stage when its pass is due at now, or ends the
// stage when its tries are spent or the host has proven itself.
void HelloWake(uint32_t now);
// A MSG_HELLO_REPLY from the host's address: taken only when it echoes this
// join's nonce while a hello is outstanding; dropped and counted otherwise.
void OnHelloReply(const TakenMessage& reply, uint32_t now);

}  // namespace tarn
