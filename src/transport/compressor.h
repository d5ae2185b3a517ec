// The compression plug-in's life in the transport state, and the host's
// compress-or-plain sender.
#pragma once

#include <cstdint>
#include <string>

#include "transport/frames.h"

namespace tarn {

// Looks in the directory for a file matching "CMPRSS??.DLL", loads it by its
// full path and binds init_compression, compress_buffer and expand_buffer.
// Returns 0 (init_compression called, compression available), kNoCompressor,
// kCompressorLoad or kCompressorEntry (the library unloaded).
uint32_t LoadCompressor(const std::string& directory);

// Forgets the entry points and unloads the plug-in when one is loaded;
// otherwise does nothing. Called when the endpoints close.
void UnloadCompressor();

// The choice and the frame of SendCompressedOrPlain, built into buffer
// (FrameRoom() bytes) without sending. A compressed frame is traced as the
// message it carries, also when it is refused.
BuiltFrame BuildCompressedOrPlain(uint8_t* buffer, const uint8_t* message, uint32_t length,
                                  uint32_t address, uint32_t serverCompression);

// Sends one of the host's application messages: compressed in an extended
// frame when serverCompression is on, a plug-in is loaded and the extended
// frame comes out shorter than the plain one; otherwise as a plain frame.
// Returns the result of the frame sender used.
uint32_t SendCompressedOrPlain(const uint8_t* message, uint32_t length, uint32_t address,
                               uint32_t serverCompression);

}  // namespace tarn
