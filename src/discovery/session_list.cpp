// The session list and its lock.
#include "discovery/session_list.h"

#include <cstring>
#include <new>

#include "protocol/guid.h"

namespace tarn {

namespace {

void Report(EnumSessionsCallback callback, SessionDesc* desc, uint32_t context) {
  const EnumCallbackMark inside;
  callback(desc, context);
}

}  // namespace

SessionListEntry* AllocateSessionList() {
  return new (std::nothrow) SessionListEntry[kSessionListLength]();
}

void FreeSessionList(SessionListEntry* list) { delete[] list; }

void ClearSessionList(EnumBlock& block) {
  std::lock_guard<std::mutex> hold(block.sessionListLock);
  if (block.sessionList == nullptr) return;
  std::memset(block.sessionList, 0, sizeof(SessionListEntry) * kSessionListLength);
}

void StoreSession(EnumBlock& block, const SessionDesc& desc, uint32_t sender, uint32_t askedHost) {
  std::lock_guard<std::mutex> hold(block.sessionListLock);
  SessionListEntry* list = block.sessionList;
  if (list == nullptr) return;
  SessionListEntry* target = nullptr;
  for (uint32_t i = 0; i < kSessionListLength && target == nullptr; ++i) {
    if (list[i].inUse != 0 && list[i].senderAddress == sender) target = &list[i];
  }
  for (uint32_t i = 0; i < kSessionListLength && target == nullptr; ++i) {
    if (list[i].inUse == 0) target = &list[i];
  }
  // Answers need no return path, so 32 strangers answering first would hide
  // the host the application asked for. Entries fill in the order of first
  // answers and are never freed one by one, so while the asked host is not
  // listed the last entry is the latest stranger's.
  if (target == nullptr && sender == askedHost) target = &list[kSessionListLength - 1];
  if (target == nullptr) return;
  target->sessionDesc = desc;
  target->senderAddress = sender;
  target->inUse = 1;
}

bool FindSessionByInstance(EnumBlock& block, const uint8_t* instanceGuid, uint32_t* outSender) {
  std::lock_guard<std::mutex> hold(block.sessionListLock);
  const SessionListEntry* list = block.sessionList;
  if (list == nullptr) return false;
  for (uint32_t i = 0; i < kSessionListLength; ++i) {
    if (list[i].inUse != 0 && GuidsEqual(list[i].sessionDesc.instanceGuid, instanceGuid)) {
      *outSender = list[i].senderAddress;
      return true;
    }
  }
  return false;
}

void ReportSessions(EnumBlock& block, bool onEnumThread) {
  EnumSessionsCallback callback = block.enumCallback;
  const uint32_t context = block.enumContext;
  if (callback == nullptr || block.sessionList == nullptr) return;
  for (uint32_t i = 0; i < kSessionListLength; ++i) {
    if (onEnumThread) {
      SessionListEntry& entry = block.sessionList[i];
      if (entry.inUse != 0) Report(callback, &entry.sessionDesc, context);
      continue;
    }
    SessionDesc copy;
    {
      std::lock_guard<std::mutex> hold(block.sessionListLock);
      if (block.sessionList[i].inUse == 0) continue;
      copy = block.sessionList[i].sessionDesc;
    }
    Report(callback, &copy, context);
  }
}

}  // namespace tarn
