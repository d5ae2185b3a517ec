// The joins the host refused last, with the address of each, for the
// statistics file: a monitor (tarn host) names who was refused without a
// trace line per event.
#pragma once

#include <cstdint>
#include <cstdio>

#include "diagnostics/counters.h"

namespace tarn {

// How many of the latest refusals the file lists: more than a monitor that
// reads once a second shows at once.
inline constexpr uint32_t kRecentRefusalsKept = 64;

// Keeps the refusal, numbered from 1 in the order of the process's
// refusals; address in network byte order. Any thread: a short lock of its
// own, never held while writing.
void KeepRefusal(uint32_t address, JoinRefusal why);

// One line per kept refusal, oldest first: "refusal N a.b.c.d REASON", the
// reason as JoinRefusalName gives it.
void WriteRecentRefusals(std::FILE* file);

}  // namespace tarn
