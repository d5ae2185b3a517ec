// Storage of the counter set and the names of its rejections and refusals.
#include "diagnostics/counters.h"

namespace tarn {

// Constant initialization zeroes the totals before any dynamic initializer runs, so a hook can
// count at any time; the two switches below turn the indexes of its arrays into text.
constinit Counters counters{};

const char* RejectionName(Rejection why) {
  switch (why) {
    case Rejection::kCheckValue: return "check value";
    case Rejection::kSize: return "size";
    case Rejection::kFilter: return "filter";
    case Rejection::kCompressionOff: return "compression off";
    case Rejection::kRoom: return "room";
    case Rejection::kSocketError: return "socket error";
    case Rejection::kKeyedCheck: return "keyed check";
    case Rejection::kCount: break;
  }
  // Reached for kCount or a value outside the enumeration; never null, so callers print the result
  // with %s untested.
  return "?";
}

const char* JoinRefusalName(JoinRefusal why) {
  switch (why) {
    case JoinRefusal::kPassword: return "wrong password";
    case JoinRefusal::kApplication: return "other application";
    case JoinRefusal::kNoRoom: return "no room";
    case JoinRefusal::kCount: break;
  }
  return "?";
}

}  // namespace tarn
