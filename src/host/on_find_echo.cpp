// MSG_FIND_ECHO: a tarn client echoes the find's challenge with the
// application it looks for. Only the asking address's real owner saw the
// value, so the answer goes outside the budget that strangers' enumerations
// share; each address still has a bound of its own, which an on-path peer
// that reads the challenges meets too.
#include "diagnostics/trace.h"
#include "host/find_challenge.h"
#include "host/server_handlers.h"
#include "platform/clock.h"
#include "protocol/message_read.h"

namespace tarn {

HandlerOutput OnFindEcho(const TakenMessage& m, uint32_t sender) {
  FindEchoView echo{};
  if (!ReadFindEcho(m, &echo)) return {};
  const uint32_t now = NowMs();
  // The value first: a forged echo spends nothing of the address's bound.
  if (!FindEchoMatches(sender, echo.value, now)) {
    if (Observing()) Count(counters.challengesDropped);
    return {};
  }
  if (!TakeFindAnswer(HostFindAnswers(), sender, now)) return {};
  return AnswerEnumeration(echo.applicationGuid, sender);
}

}  // namespace tarn
