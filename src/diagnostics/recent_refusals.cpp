// The ring of the latest refused joins.
#include "diagnostics/recent_refusals.h"

#include <mutex>

#include "platform/ipv4_text.h"

namespace tarn {

namespace {

struct Refusal {
  uint64_t number;
  uint32_t address;
  JoinRefusal why;
};

// The ServerThread keeps, the writer thread copies out; a refusal costs the
// host one short lock, as a trace line does.
struct RecentRefusals {
  std::mutex lock;
  Refusal kept[kRecentRefusalsKept];
  uint64_t total = 0;  // refusals kept so far; the latest is kept[(total - 1) % kRecentRefusalsKept]
};

RecentRefusals& Recent() {
  // Never destroyed: the writer may run at process exit.
  static RecentRefusals& recent = *new RecentRefusals();
  return recent;
}

}  // namespace

void KeepRefusal(uint32_t address, JoinRefusal why) {
  RecentRefusals& r = Recent();
  std::lock_guard<std::mutex> hold(r.lock);
  r.total += 1;
  r.kept[(r.total - 1) % kRecentRefusalsKept] = Refusal{r.total, address, why};
}

void WriteRecentRefusals(std::FILE* file) {
  RecentRefusals& r = Recent();
  Refusal copy[kRecentRefusalsKept];
  uint64_t total = 0;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    total = r.total;
    for (uint32_t i = 0; i < kRecentRefusalsKept; ++i) copy[i] = r.kept[i];
  }
  const uint64_t first = total > kRecentRefusalsKept ? total - kRecentRefusalsKept + 1 : 1;
  for (uint64_t n = first; n <= total; ++n) {
    const Refusal& k = copy[(n - 1) % kRecentRefusalsKept];
    char dotted[kIpv4TextSize];
    FormatAddress(k.address, dotted);
    std::fprintf(file, "refusal %llu %s %s\n", static_cast<unsigned long long>(k.number), dotted,
                 JoinRefusalName(k.why));
  }
}

}  // namespace tarn
