// The per-address token buckets of the answers to strangers.
#include "host/stranger_answers.h"

namespace tarn {

namespace {

constexpr uint32_t kMilli = 1000;
constexpr uint32_t kFullBucket = kStrangerAnswerBurst * kMilli;

StrangerBucket& BucketFor(StrangerTable& table, uint32_t address, uint32_t now) {
  StrangerBucket* oldest = &table.buckets[0];
  for (StrangerBucket& bucket : table.buckets) {
    if (bucket.address == address) return bucket;
    // A free entry counts as the oldest of all.
    if (oldest->address != 0 &&
        (bucket.address == 0 || now - bucket.lastRefill > now - oldest->lastRefill)) {
      oldest = &bucket;
    }
  }
  *oldest = StrangerBucket{address, kFullBucket, now};
  return *oldest;
}

}  // namespace

bool TakeStrangerAnswer(StrangerTable& table, uint32_t address, uint32_t now) {
  StrangerBucket& bucket = BucketFor(table, address, now);
  // Tokens per second are thousandths per millisecond; a long silence can
  // only fill the bucket, so the product is capped before it could overflow.
  const uint32_t elapsed = now - bucket.lastRefill;
  const uint32_t room = kFullBucket - bucket.milliTokens;
  const uint32_t refill = elapsed >= room / kStrangerAnswersPerSecond + 1
                              ? room
                              : elapsed * kStrangerAnswersPerSecond;
  bucket.milliTokens += refill;
  bucket.lastRefill = now;
  if (bucket.milliTokens < kMilli) return false;
  bucket.milliTokens -= kMilli;
  return true;
}

StrangerTable& HostStrangers() {
  static StrangerTable table{};
  return table;
}

void ClearStrangerTable(StrangerTable& table) { table = StrangerTable{}; }

}  // namespace tarn
