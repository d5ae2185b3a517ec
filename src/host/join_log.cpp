// The join log: one entry for every player created for a remote client.
#include <cstring>

#include "host/server_handlers.h"
#include "platform/local_time.h"
#include "protocol/records.h"
#include "state/library_state.h"
#include "transport/endpoints.h"

namespace tarn {

void WriteJoinLog(const PlayerRecord& player, uint32_t address) {
  JoinLog& log = Log();
  // Held for the whole entry, so that turning the log off never closes the
  // file in the middle of a line.
  std::lock_guard<std::mutex> hold(log.lock);
  if (log.logEnabled == 0 || log.logFile == nullptr) return;

  // The name is the text before its first zero byte and never reaches past
  // its field, whatever a client put into it.
  char name[kPlayerNameSize + 1];
  std::memcpy(name, player.desc.name, kPlayerNameSize);
  name[kPlayerNameSize] = '\0';
  char dotted[16];
  FormatAddress(address, dotted);
  char when[kLocalTimeTextSize];
  LocalTimeText(when);
  // The time text ends in a newline, so each entry is followed by a line
  // that holds a single space; readers of existing logs expect that shape.
  std::fprintf(log.logFile, "%s joined [%s] - %s \n", name, dotted, when);
}

}  // namespace tarn
