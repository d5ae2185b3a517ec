// Sends made on an application thread while a network thread runs: each
// frame built in the application's own frame buffer (never packetBuffer,
// which the network thread uses), sent with one send that never waits.
#pragma once

#include <cstdint>

namespace tarn {

// The application's frame buffer, FrameRoom() bytes, made and released with
// the endpoints. False when it cannot be allocated; every send at once then
// reports would-block, so that the message takes the queued path.
bool CreateApplicationFrameBuffer();
void DestroyApplicationFrameBuffer();

// Builds the frame that SendPlainFrame (or SendCompressedOrPlain) would
// send into the application's frame buffer and sends it without waiting.
// kSocketErrorWouldBlock when the socket had no room (or the test hook said
// so): nothing sent and nothing traced, the message is the caller's still.
// Otherwise what SendPlainFrame (or SendCompressedOrPlain) returns, traced as
// it traces.
uint32_t SendPlainFrameAtOnce(const uint8_t* data, int32_t size, uint32_t address);
uint32_t SendCompressedOrPlainAtOnce(const uint8_t* message, uint32_t length, uint32_t address,
                                     uint32_t serverCompression);

// Internal test hook: while set, every send at once asks it first, and a send
// for which it returns true reports would-block as a full socket does. The
// product never sets it; nullptr removes it.
using SendAtOnceFault = bool (*)();
void SetSendAtOnceFaultForTesting(SendAtOnceFault fault);

}  // namespace tarn
