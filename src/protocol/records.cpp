// Conversion of SessionDesc and PlayerDesc between the interface records and
// their wire bytes.
#include "protocol/records.h"

#include <cstring>

#include "platform/byte_order.h"

namespace tarn {

void WriteSessionDescWire(const SessionDesc& desc, uint8_t* out) {
  StoreU32(out + 0, desc.size);
  StoreU32(out + 4, desc.flags);
  StoreU32(out + 8, desc.maxPlayers);
  StoreU32(out + 12, desc.currentPlayers);
  std::memcpy(out + 16, desc.appData, sizeof desc.appData);
  std::memcpy(out + 144, desc.password, sizeof desc.password);
  std::memcpy(out + 208, desc.instanceGuid, sizeof desc.instanceGuid);
  std::memcpy(out + 224, desc.applicationGuid, sizeof desc.applicationGuid);
  std::memcpy(out + 240, desc.appData2, sizeof desc.appData2);
}

void ReadSessionDescWire(const uint8_t* in, SessionDesc* out) {
  out->size = LoadU32(in + 0);
  out->flags = LoadU32(in + 4);
  out->maxPlayers = LoadU32(in + 8);
  out->currentPlayers = LoadU32(in + 12);
  std::memcpy(out->appData, in + 16, sizeof out->appData);
  std::memcpy(out->password, in + 144, sizeof out->password);
  std::memcpy(out->instanceGuid, in + 208, sizeof out->instanceGuid);
  std::memcpy(out->applicationGuid, in + 224, sizeof out->applicationGuid);
  std::memcpy(out->appData2, in + 240, sizeof out->appData2);
}

void WritePlayerDescWire(const PlayerDesc& desc, uint8_t* out) {
  std::memcpy(out + kPlayerDescNameOffset, desc.name, kPlayerNameSize);
  // A reference into this process means nothing elsewhere, and its bits
  // would tell a peer about this process's memory.
  StoreU32(out + kPlayerDescDataRefOffset, 0);
  StoreU32(out + kPlayerDescDataSizeOffset, desc.playerDataSize);
}

void ReadPlayerDescWire(const uint8_t* in, PlayerDesc* out) {
  std::memcpy(out->name, in + kPlayerDescNameOffset, kPlayerNameSize);
  out->playerData = nullptr;
  out->playerDataSize = LoadU32(in + kPlayerDescDataSizeOffset);
}

}  // namespace tarn
