/*
 * Builds a client's two opening requests into buffers sized beforehand, and lifts the process's
 * soft descriptor limit to its hard one.
 */
#include "wire_client.h"

#include <sys/resource.h>

#include <cstring>

#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "tarn/tarn.h"

namespace tarn::bench {

JoinRequests MakeJoinRequests(const uint8_t* applicationGuid, const char* playerName) {
  JoinRequests r;
  uint8_t password[TARN_PASSWORD_SIZE] = {};
  r.join.resize(kJoinRequestLength);
  // The builder writes into the room made above, and its return value becomes the final length.
  r.join.resize(
      BuildJoinRequest(r.join.data(), static_cast<uint32_t>(r.join.size()), applicationGuid, password));
  PlayerDesc desc{};
  // Since desc starts zeroed, stopping one byte short keeps a cut name terminated.
  std::strncpy(desc.name, playerName, sizeof desc.name - 1);
  r.createPlayer.resize(kCreatePlayerFixedLength);
  r.createPlayer.resize(
      BuildCreatePlayer(r.createPlayer.data(), static_cast<uint32_t>(r.createPlayer.size()), 1, desc));
  return r;
}

void RaiseOpenFileLimit() {
  rlimit files{};
  // Failure of either call goes unreported and leaves the limit as it was.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

}  // namespace tarn::bench
