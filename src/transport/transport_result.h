// Results of the transport's operations that no exported function returns.
// Socket errors keep the Windows socket error numbers.
#pragma once

#include <cstdint>

#include "platform/socket.h"

namespace tarn {

inline constexpr uint32_t kSenderFiltered = 102;
inline constexpr uint32_t kNoCompressor = 103;
inline constexpr uint32_t kCompressorLoad = 104;
inline constexpr uint32_t kCompressorEntry = 105;
inline constexpr uint32_t kCompressionOff = 106;
// A frame from a proven peer without its keyed check: a plain check, or a
// wrong tag.
inline constexpr uint32_t kKeyedCheckFailed = 107;
// Damaged or short frame, or no packet buffer (the number of WSAEFAULT).
inline constexpr uint32_t kBadFrame = kSocketErrorFault;
inline constexpr uint32_t kWouldBlock = kSocketErrorWouldBlock;
inline constexpr uint32_t kMsgTooBig = kSocketErrorMessageTooBig;
inline constexpr uint32_t kAddrInUse = kSocketErrorAddressInUse;
// The endpoints are not open.
inline constexpr uint32_t kNotOpen = kSocketErrorNotInitialised;
// A send to address 0, which the frame senders refuse.
inline constexpr uint32_t kAddrNotAvail = kSocketErrorAddressNotAvailable;

}  // namespace tarn
