// The join log: one entry for every player created for a remote client,
// within two budgets so that clients that join, create and leave in a loop
// cannot fill the disk: a small burst and then about one a second per
// address, and a larger burst and then 20 a second for all addresses
// together, which no number of addresses lifts.
#include <cstdio>
#include <cstring>

#include "host/address_budget.h"
#include "host/server_handlers.h"
#include "platform/clock.h"
#include "platform/ipv4_text.h"
#include "platform/local_time.h"
#include "protocol/records.h"
#include "state/library_state.h"
#include "state/storage.h"

namespace tarn {

namespace {

// Entries per address: a burst of 5, then one a second.
constexpr uint32_t kLogBurst = 5;
constexpr uint32_t kLogLinesPerSecond = 1;
// Entries for all addresses: a burst of 200, so that a crowd joining at once
// is logged in full, then 20 a second.
constexpr uint32_t kAllLogBurst = 200;
constexpr uint32_t kAllLogLinesPerSecond = 20;

struct LogBudget {
  uint32_t address;      // network byte order; 0 while free
  uint32_t milliTokens;  // entries left, in thousandths
  uint32_t lastRefill;   // clock reading
  uint32_t suppressed;   // entries not written since the last one written
};

// Guarded by the join log's lock.
struct LogBudgets {
  LogBudget entries[kBudgetTableLength];
  SharedBudget all;
  // Entries not written that no line of their address will tell: those the
  // shared budget refused, and the counts of entries that were replaced.
  uint32_t untold;
};

LogBudgets& Budgets() {
  static LogBudgets budgets{};
  return budgets;
}

// One byte sequence of valid UTF-8 at text (NUL-terminated): its length, or
// 0 when the bytes there are no valid sequence (overlong forms, surrogates
// and values beyond U+10FFFF included).
uint32_t Utf8SequenceLength(const unsigned char* text) {
  const unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  uint32_t length = 0;
  uint32_t value = 0;
  uint32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  for (uint32_t i = 1; i < length; ++i) {
    // A NUL ends the text and is no continuation byte either.
    if ((text[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (text[i] & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

bool IsUtf8(const char* text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text);
  while (*at != 0) {
    const uint32_t length = Utf8SequenceLength(at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// The name is the remote player's own text: a line break or other control
// in it would let a client write lines of its own into the log, or steer the
// terminal that shows it. C0 controls and DEL become '?'; so do the C1
// controls, as the characters U+0080-U+009F when the name is UTF-8 (one '?'
// for each two-byte character), else as the bytes 0x80-0x9F.
void MaskControls(char* name) {
  const bool utf8 = IsUtf8(name);
  auto* in = reinterpret_cast<unsigned char*>(name);
  unsigned char* out = in;
  while (*in != 0) {
    const unsigned char byte = *in;
    if (utf8 && byte == 0xC2 && in[1] >= 0x80 && in[1] <= 0x9F) {
      *out++ = '?';
      in += 2;
      continue;
    }
    const bool control = byte < 0x20 || byte == 0x7F || (!utf8 && byte >= 0x80 && byte <= 0x9F);
    *out++ = control ? '?' : byte;
    ++in;
  }
  *out = 0;
}

}  // namespace

void WriteJoinLog(const char (&playerName)[kPlayerNameSize], uint32_t address) {
  JoinLog& log = Log();
  // Held for the whole entry, so that turning the log off never closes the
  // file in the middle of a line.
  std::lock_guard<std::mutex> hold(log.lock);
  if (log.logEnabled == 0 || log.logFile == nullptr) return;
  LogBudgets& budgets = Budgets();
  const uint32_t now = NowMs();
  LogBudget& budget = BudgetOf(budgets.entries, address, now, kLogLinesPerSecond, kLogBurst,
                               [&budgets](const LogBudget& old) { budgets.untold += old.suppressed; });
  if (!TakeToken(budget, now, kLogLinesPerSecond, kLogBurst)) {
    budget.suppressed += 1;
    return;
  }
  if (!TakeToken(budgets.all, now, kAllLogLinesPerSecond, kAllLogBurst)) {
    budgets.untold += 1;
    return;
  }

  // The name is the text before its first zero byte and never reaches past
  // its field, whatever a client put into it.
  char name[kPlayerNameSize + 1];
  std::memcpy(name, playerName, kPlayerNameSize);
  name[kPlayerNameSize] = '\0';
  MaskControls(name);
  char dotted[kIpv4TextSize];
  FormatAddress(address, dotted);
  char when[kLocalTimeTextSize];
  LocalTimeText(when);
  // What was not written for this address is told before its next entry
  // that is, on a line of its own, so that every entry keeps its shape.
  if (budget.suppressed != 0) {
    std::fprintf(log.logFile, "%u more entries for [%s] were not written\n",
                 static_cast<unsigned>(budget.suppressed), dotted);
    budget.suppressed = 0;
  }
  // The time text ends in a newline, so each entry is followed by a line
  // that holds a single space; readers of existing logs expect that shape.
  std::fprintf(log.logFile, "%s joined [%s] - %s \n", name, dotted, when);
  // Flushed entry by entry (one write each, the budgets bound how many), so
  // that a reader following the file sees it at once and a process that is
  // killed loses none.
  std::fflush(log.logFile);
}

void TellUnwrittenJoinLogEntries() {
  JoinLog& log = Log();
  std::lock_guard<std::mutex> hold(log.lock);
  LogBudgets& budgets = Budgets();
  if (log.logEnabled == 0 || log.logFile == nullptr || budgets.untold == 0) return;
  std::fprintf(log.logFile, "%u more entries were not written\n", static_cast<unsigned>(budgets.untold));
  std::fflush(log.logFile);
  budgets.untold = 0;
}

void ClearJoinLogBudgets() {
  std::lock_guard<std::mutex> hold(Log().lock);
  LogBudgets& budgets = Budgets();
  ResetInPlace(budgets);
  budgets.all.milliTokens = kAllLogBurst * kBudgetUnit;
}

}  // namespace tarn
