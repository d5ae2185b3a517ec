// The enumeration block of LibraryState and the session list that it owns.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "state/storage.h"
#include "tarn/tarn.h"
#include "threads/library_thread.h"
#include "threads/echo_pace.h"

namespace tarn {

constexpr uint32_t kSessionListLength = 32;

// The nonces of the latest find request and of the one before it (a
// challenge may be in flight across a new request): a find's challenge
// counts only when it carries one of them. drawn says how many of the two
// have gone, so that a zero never yet sent matches nothing.
struct FindNonces {
  uint64_t latest = 0;
  uint64_t previous = 0;
  uint32_t drawn = 0;  // 0, 1 or 2
};

// One session found: the latest accepted answer of one sender address.
// A free entry is all zero.
struct SessionListEntry {
  uint32_t senderAddress;
  SessionDesc sessionDesc;
  uint32_t inUse;
};

struct EnumBlock {
  // Running from the start of an enumeration until the EnumThread's last act.
  LibraryThread enumThread;
  // Written by the application thread only while no EnumThread runs.
  EnumSessionsCallback enumCallback = nullptr;
  uint32_t enumContext = 0;
  uint8_t enumGuid[TARN_GUID_SIZE] = {};
  // EnumThread only: its echoes of the host's challenges, and of the find's.
  EchoPace challengeEchoes;
  EchoPace findEchoes;
  // EnumThread only: the host asked has answered the plain enumeration
  // since the request last went, so its find's challenge needs no echo.
  bool askedAnswered = false;
  // EnumThread only: the nonces of its latest find requests.
  FindNonces findNonces;
  // kSessionListLength entries, owned from tarn_Init to tarn_Close; guarded
  // by sessionListLock between the EnumThread and the application thread.
  SessionListEntry* sessionList = nullptr;
  // Outside the block: a reset leaves it as it is.
  std::mutex& sessionListLock = LockOutside<EnumBlock>();
};

// True on the EnumThread, where the enumeration callback runs, and inside an
// enumeration callback on any thread. A call from there must not wait for the
// EnumThread's end, nor free the session list being reported.
bool OnEnumThread();

// Marks this thread as inside an enumeration callback for its lifetime; set
// around every call of the callback.
struct EnumCallbackMark {
  EnumCallbackMark();
  ~EnumCallbackMark();
  EnumCallbackMark(const EnumCallbackMark&) = delete;
  EnumCallbackMark& operator=(const EnumCallbackMark&) = delete;
};

// True while this thread runs an enumeration callback, on whichever thread
// it was called.
bool InsideEnumCallback();

}  // namespace tarn
