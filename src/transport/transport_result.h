// Results of the transport's operations that no exported function returns.
// Socket errors keep the Windows socket error numbers.
#pragma once

#include <cstdint>

namespace tarn {

inline constexpr uint32_t kSenderFiltered = 102;
inline constexpr uint32_t kNoCompressor = 103;
inline constexpr uint32_t kCompressorLoad = 104;
inline constexpr uint32_t kCompressorEntry = 105;
inline constexpr uint32_t kCompressionOff = 106;
// Damaged or short frame, or no packet buffer (the number of WSAEFAULT).
inline constexpr uint32_t kBadFrame = 10014;
inline constexpr uint32_t kWouldBlock = 10035;
inline constexpr uint32_t kMsgTooBig = 10040;
inline constexpr uint32_t kAddrInUse = 10048;
// A send to address 0, which the frame senders refuse (WSAEADDRNOTAVAIL).
inline constexpr uint32_t kAddrNotAvail = 10049;

}  // namespace tarn
