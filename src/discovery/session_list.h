// The session list: the sessions that an enumeration found, keyed by the
// address that answered, read by the application thread and by joining.
#pragma once

#include <cstdint>

#include "state/enum_block.h"
#include "tarn/tarn.h"

namespace tarn {

// A list of kSessionListLength free entries, or nullptr when it cannot be
// allocated.
SessionListEntry* AllocateSessionList();
void FreeSessionList(SessionListEntry* list);

// Marks every entry free (all zero), holding the lock.
void ClearSessionList(EnumBlock& block);

// Stores a session under its sender: the entry of that sender, else the first
// free one. When the list is full, an answer from askedHost, the address the
// enumeration asks, takes the entry of the latest other sender; any other is
// dropped. Holds the lock.
void StoreSession(EnumBlock& block, const SessionDesc& desc, uint32_t sender, uint32_t askedHost);

// The sender address of the first in-use entry whose instanceGuid equals
// instanceGuid, read under the lock; false when there is none.
bool FindSessionByInstance(EnumBlock& block, const uint8_t* instanceGuid, uint32_t* outSender);

// Calls the enumeration callback for every in-use entry in index order.
// On the EnumThread, which alone writes the list, the entries are passed as
// they stand; any other thread gets a copy of each entry taken under the
// lock, and the callback runs after the lock is released.
void ReportSessions(EnumBlock& block, bool onEnumThread);

}  // namespace tarn
