// Storage of the counter set and the names of its rejections.
#include "diagnostics/counters.h"

namespace tarn {

constinit Counters counters{};

const char* RejectionName(Rejection why) {
  switch (why) {
    case Rejection::kCheckValue: return "check value";
    case Rejection::kSize: return "size";
    case Rejection::kFilter: return "filter";
    case Rejection::kCompressionOff: return "compression off";
    case Rejection::kRoom: return "room";
    case Rejection::kSocketError: return "socket error";
    case Rejection::kCount: break;
  }
  return "?";
}

}  // namespace tarn
