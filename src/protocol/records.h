// SessionDesc and PlayerDesc: their pinned layouts and their wire forms
// inside messages (256 and 136 bytes), written and read field by field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarn/tarn.h"

namespace tarn {

constexpr uint32_t kSessionDescSize = TARN_SESSION_DESC_SIZE;
constexpr uint32_t kPlayerDescWireSize = 136;
constexpr uint32_t kPlayerNameSize = TARN_PLAYER_NAME_SIZE;
constexpr uint32_t kSessionPasswordRequired = TARN_SESSION_PASSWORD_REQUIRED;
constexpr uint32_t kPlayerServerFlag = TARN_PLAYER_SERVER;

// Wire offsets inside the 136-byte PlayerDesc.
constexpr uint32_t kPlayerDescNameOffset = 0;
constexpr uint32_t kPlayerDescDataRefOffset = 128;
constexpr uint32_t kPlayerDescDataSizeOffset = 132;

// The interface record is the wire record on the little-endian targets the
// library is built for, except for the width of PlayerDesc.playerData.
static_assert(sizeof(SessionDesc) == 256);
static_assert(offsetof(SessionDesc, size) == 0);
static_assert(offsetof(SessionDesc, flags) == 4);
static_assert(offsetof(SessionDesc, maxPlayers) == 8);
static_assert(offsetof(SessionDesc, currentPlayers) == 12);
static_assert(offsetof(SessionDesc, appData) == 16);
static_assert(offsetof(SessionDesc, password) == 144);
static_assert(offsetof(SessionDesc, instanceGuid) == 208);
static_assert(offsetof(SessionDesc, applicationGuid) == 224);
static_assert(offsetof(SessionDesc, appData2) == 240);

static_assert(offsetof(PlayerDesc, name) == 0);
static_assert(offsetof(PlayerDesc, playerData) == 128);
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
static_assert(offsetof(PlayerDesc, playerDataSize) == (sizeof(void*) == 4 ? 132 : 136));
static_assert(sizeof(PlayerDesc) == (sizeof(void*) == 4 ? 136 : 144));

// The 256 wire bytes of a SessionDesc.
void WriteSessionDescWire(const SessionDesc& desc, uint8_t* out);
void ReadSessionDescWire(const uint8_t* in, SessionDesc* out);

// The 136 wire bytes of a PlayerDesc. The 4 bytes in playerData's place mean
// nothing to a peer, so they are written as zero and never read; a record
// read from the wire has playerData null.
void WritePlayerDescWire(const PlayerDesc& desc, uint8_t* out);
void ReadPlayerDescWire(const uint8_t* in, PlayerDesc* out);

}  // namespace tarn
