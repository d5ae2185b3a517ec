// The EnumThread's handling of MSG_SESSION_INFO on arbitrary datagrams from
// many senders. The session list lives on from one input to the next, so it
// fills. After every input the list must hold at most one entry per sender,
// each a whole SessionDesc of the enumerated application that one sender
// sent in a message of exactly 260 bytes, free entries all zero; and an
// input may change only its own sender's entry, or take the first free one.
//
// Input: byte 0 is the sender, 127.0.0.(byte 0). Byte 1: bits 0 and 7 both
// set empty the list first, as a new enumeration does; bit 1 reports the
// list to a checking callback afterwards, as the EnumThread and as another
// thread do; bit 2 looks the message's instance up as a join does. The
// other bytes are the message.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "state/library_state.h"
#include "discovery/enum_thread.h"
#include "discovery/session_list.h"
#include "fuzz_checks.h"
#include "protocol/message_catalogue.h"
#include "platform/byte_order.h"
#include "tarn/tarn.h"

namespace {

using tarn::EnumBlock;
using tarn::kSessionListLength;
using tarn::SessionListEntry;
using tarn::State;
using tarn::fuzz::Check;

// Offsets of the carried SessionDesc inside the message: it follows the
// header and travels as laid out.
constexpr uint32_t kDescOffset = tarn::kMsgHeaderSize;
constexpr uint32_t kApplicationGuidOffset = kDescOffset + offsetof(SessionDesc, applicationGuid);
constexpr uint32_t kInstanceGuidOffset = kDescOffset + offsetof(SessionDesc, instanceGuid);

const uint8_t kGuid[TARN_GUID_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

SessionListEntry gBefore[kSessionListLength];
uint32_t gReported = 0;

bool AllZero(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

// The list as a whole, under its lock: free entries all zero, in-use ones
// of the enumerated application with distinct senders.
uint32_t CheckList() {
  EnumBlock& e = State().enumeration;
  std::lock_guard<std::mutex> hold(e.sessionListLock);
  uint32_t inUse = 0;
  for (uint32_t i = 0; i < kSessionListLength; ++i) {
    const SessionListEntry& entry = e.sessionList[i];
    if (entry.inUse == 0) {
      Check(AllZero(&entry, sizeof entry));
      continue;
    }
    Check(entry.inUse == 1 && entry.senderAddress != 0);
    Check(std::memcmp(entry.sessionDesc.applicationGuid, kGuid, sizeof kGuid) == 0);
    for (uint32_t j = i + 1; j < kSessionListLength; ++j) {
      Check(!(e.sessionList[j].inUse != 0 && e.sessionList[j].senderAddress == entry.senderAddress));
    }
    ++inUse;
  }
  Check(inUse <= kSessionListLength);
  return inUse;
}

// Whether the interface takes the message: MSG_SESSION_INFO whose length
// field and received bytes are 260 at least, with length exactly 260, of
// the application enumerated.
bool Acceptable(const uint8_t* msg, uint32_t n) {
  return n >= tarn::kSessionInfoLength && tarn::LoadU16(msg) == tarn::MSG_SESSION_INFO &&
         tarn::LoadU16(msg + 2) == tarn::kSessionInfoLength &&
         std::memcmp(msg + kApplicationGuidOffset, kGuid, sizeof kGuid) == 0;
}

// The one entry an input may write: the sender's own, or else the first
// free one; -1 when the list is full without one of the sender.
int SlotFor(uint32_t sender) {
  for (uint32_t i = 0; i < kSessionListLength; ++i) {
    if (gBefore[i].inUse != 0 && gBefore[i].senderAddress == sender) return static_cast<int>(i);
  }
  for (uint32_t i = 0; i < kSessionListLength; ++i) {
    if (gBefore[i].inUse == 0) return static_cast<int>(i);
  }
  return -1;
}

void CheckChange(const uint8_t* msg, uint32_t n, uint32_t sender) {
  const SessionListEntry* after = State().enumeration.sessionList;
  const int slot = Acceptable(msg, n) ? SlotFor(sender) : -1;
  for (uint32_t i = 0; i < kSessionListLength; ++i) {
    if (static_cast<int>(i) != slot) {
      Check(std::memcmp(&after[i], &gBefore[i], sizeof after[i]) == 0);
      continue;
    }
    // The record as the host sent it, byte for byte (the record's layout is
    // its wire layout on a little-endian machine).
    Check(after[i].inUse == 1 && after[i].senderAddress == sender);
    Check(std::memcmp(&after[i].sessionDesc, msg + kDescOffset, sizeof after[i].sessionDesc) == 0);
  }
}

void TARN_CALL Reported(SessionDesc* desc, uint32_t context) {
  Check(context == 0x5e55);
  Check(std::memcmp(desc->applicationGuid, kGuid, sizeof kGuid) == 0);
  ++gReported;
}

void CheckReports(uint32_t inUse) {
  EnumBlock& e = State().enumeration;
  for (const bool onEnumThread : {true, false}) {
    gReported = 0;
    tarn::ReportSessions(e, onEnumThread);
    Check(gReported == inUse);
  }
}

void CheckLookUp(const uint8_t* msg, uint32_t n) {
  if (n < kInstanceGuidOffset + TARN_GUID_SIZE) return;
  uint32_t sender = 0;
  const bool found = tarn::FindSessionByInstance(State().enumeration, msg + kInstanceGuidOffset, &sender);
  bool listed = false;
  for (uint32_t i = 0; i < kSessionListLength && !listed; ++i) {
    const SessionListEntry& entry = State().enumeration.sessionList[i];
    listed = entry.inUse != 0 &&
             std::memcmp(entry.sessionDesc.instanceGuid, msg + kInstanceGuidOffset, TARN_GUID_SIZE) == 0;
    if (listed) Check(found && sender == entry.senderAddress);
  }
  Check(found == listed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (tarn_Init() != TARN_OK) std::abort();
  EnumBlock& e = State().enumeration;
  std::memcpy(e.enumGuid, kGuid, sizeof kGuid);
  e.enumCallback = Reported;
  e.enumContext = 0x5e55;
  // As though a find request had gone with this nonce, so that a seed's
  // challenge that carries it reaches the echo.
  e.findNonces = tarn::FindNonces{0x1817161514131211ull, 0, 1};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536 + 2) return 0;
  const uint32_t sender = tarn::fuzz::Loopback(data[0]);
  const uint8_t control = data[1];
  const uint8_t* msg = data + 2;
  const uint32_t n = static_cast<uint32_t>(size - 2);
  EnumBlock& e = State().enumeration;

  if ((control & 0x81) == 0x81) tarn::ClearSessionList(e);
  std::memcpy(gBefore, e.sessionList, sizeof gBefore);
  tarn::OnSessionInfo(msg, n, sender);
  CheckChange(msg, n, sender);
  const uint32_t inUse = CheckList();
  if ((control & 0x02) != 0) CheckReports(inUse);
  if ((control & 0x04) != 0) CheckLookUp(msg, n);
  return 0;
}
