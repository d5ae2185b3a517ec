// The join log: one entry for every player created for a remote client, at
// most about one a second per address beyond a small burst, so that a client
// that joins, creates and leaves in a loop cannot fill the disk.
#include <cstring>

#include "host/address_budget.h"
#include "host/server_handlers.h"
#include "platform/clock.h"
#include "platform/ipv4_text.h"
#include "platform/local_time.h"
#include "protocol/records.h"
#include "state/library_state.h"

namespace tarn {

namespace {

// Entries per address: a burst of 5, then one a second.
constexpr uint32_t kLogBurst = 5;
constexpr uint32_t kLogLinesPerSecond = 1;
constexpr uint32_t kLogBudgetLength = 256;

struct LogBudget {
  uint32_t address;      // network byte order; 0 while free
  uint32_t milliTokens;  // entries left, in thousandths
  uint32_t lastRefill;   // clock reading
  uint32_t suppressed;   // entries not written since the last one written
};

// Guarded by the join log's lock. The addresses seen recently; a new one
// takes the entry unused for longest, whose unwritten count moves to others.
struct LogBudgets {
  LogBudget entries[kLogBudgetLength];
  uint32_t others;
};

LogBudgets& Budgets() {
  static LogBudgets budgets{};
  return budgets;
}

}  // namespace

void WriteJoinLog(const PlayerRecord& player, uint32_t address) {
  JoinLog& log = Log();
  // Held for the whole entry, so that turning the log off never closes the
  // file in the middle of a line.
  std::lock_guard<std::mutex> hold(log.lock);
  if (log.logEnabled == 0 || log.logFile == nullptr) return;
  LogBudgets& budgets = Budgets();
  const uint32_t now = NowMs();
  LogBudget& budget = BudgetOf(budgets.entries, address, now, kLogBurst,
                               [&budgets](const LogBudget& old) { budgets.others += old.suppressed; });
  if (!TakeToken(budget, now, kLogLinesPerSecond, kLogBurst)) {
    budget.suppressed += 1;
    return;
  }

  // The name is the text before its first zero byte and never reaches past
  // its field, whatever a client put into it.
  char name[kPlayerNameSize + 1];
  std::memcpy(name, player.desc.name, kPlayerNameSize);
  name[kPlayerNameSize] = '\0';
  // The name is the remote player's own text: a line break or other control
  // byte in it would let a client write lines of its own into the log.
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != 0 && (byte < 0x20 || byte == 0x7F)) c = '?';
  }
  char dotted[kIpv4TextSize];
  FormatAddress(address, dotted);
  char when[kLocalTimeTextSize];
  LocalTimeText(when);
  // What was not written is told before the next entry that is, on lines of
  // their own, so that every entry keeps its shape.
  if (budget.suppressed != 0) {
    std::fprintf(log.logFile, "%u more entries for [%s] were not written\n",
                 static_cast<unsigned>(budget.suppressed), dotted);
    budget.suppressed = 0;
  }
  if (budgets.others != 0) {
    std::fprintf(log.logFile, "%u more entries for other addresses were not written\n",
                 static_cast<unsigned>(budgets.others));
    budgets.others = 0;
  }
  // The time text ends in a newline, so each entry is followed by a line
  // that holds a single space; readers of existing logs expect that shape.
  std::fprintf(log.logFile, "%s joined [%s] - %s \n", name, dotted, when);
}

}  // namespace tarn
