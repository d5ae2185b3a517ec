// The host side of the session functions. The exports have made the common
// tests (initialised, TCP/IP started, arguments, session open) before these
// run.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"
#include "threads/library_thread.h"

namespace tarn {

// Hosts a session described by desc (its size checked and no session open,
// by the export). TARN_ERR_OUT_OF_MEMORY when
// the tables cannot be allocated or the ServerThread cannot start. Once the
// tables are had, stopOthers (the api's rule of one network thread at a
// time) ends the other network threads; its refusal is returned as it stands.
uint32_t StartHosting(const SessionDesc& desc, StopOtherThreads stopOthers);

// Stops the ServerThread, tells every remote player's client that the
// session closed, frees the players and the tables.
uint32_t HostCloseSession();

uint32_t HostCreatePlayer(PlayerId* outId, const PlayerDesc& desc, uint32_t flags);
uint32_t HostDestroyPlayer(PlayerId id);
uint32_t HostGetPlayerName(PlayerId id, PlayerDesc* out);
uint32_t HostGetServerId(PlayerId* out);

}  // namespace tarn
