// Loading and unloading of the compression plug-in, and the host's
// compress-or-plain sender.
#include "transport/compressor.h"

#include <string>

#include "transport/frames.h"
#include "transport/plugin_search.h"
#include "transport/transport_result.h"
#include "transport/transport_state.h"

namespace tarn {

namespace {

using InitEntry = int32_t (*)();

}  // namespace

uint32_t LoadCompressor(const std::string& directory) {
  TransportState& t = transportState;
  t.compressEntry = nullptr;
  t.expandEntry = nullptr;
  t.compressionAvailable = 0;

  const std::string path = FindPluginFile(directory);
  if (path.empty()) return kNoCompressor;

  // Loaded by the full path of the file that the search found: a bare name
  // would go through the platform's library search order and could load
  // another library of the same name from elsewhere.
  LibraryHandle module = OpenLibrary(path.c_str());
  if (module == nullptr) return kCompressorLoad;

  auto init = reinterpret_cast<InitEntry>(FindLibrarySymbol(module, "init_compression"));
  auto compress = reinterpret_cast<CompressEntry>(FindLibrarySymbol(module, "compress_buffer"));
  auto expand = reinterpret_cast<ExpandEntry>(FindLibrarySymbol(module, "expand_buffer"));
  if (init == nullptr || compress == nullptr || expand == nullptr) {
    CloseLibrary(module);
    return kCompressorEntry;
  }
  init();
  t.compressorModule = module;
  t.compressEntry = compress;
  t.expandEntry = expand;
  t.compressionAvailable = 1;
  return 0;
}

void UnloadCompressor() {
  TransportState& t = transportState;
  if (t.compressionAvailable != 1) return;
  t.compressionAvailable = 0;
  t.compressEntry = nullptr;
  t.expandEntry = nullptr;
  CloseLibrary(t.compressorModule);
  t.compressorModule = nullptr;
}

BuiltFrame BuildCompressedOrPlain(uint8_t* buffer, const uint8_t* message, uint32_t length,
                                  uint32_t address, uint32_t serverCompression) {
  const auto size = static_cast<int32_t>(length);
  TransportState& t = transportState;
  // Without a plug-in the message goes plain rather than being lost.
  if (serverCompression == 0 || t.compressionAvailable == 0 || t.compressEntry == nullptr) {
    return BuildPlainFrame(buffer, message, size, address);
  }
  const int32_t bits = t.compressEntry(message, length, t.compressionBuffer, kCompressionBufferSize);
  // A result outside the plug-in's contract, or an empty compressed form
  // (which no frame can carry), sends the message as it is.
  constexpr int32_t kMaxBits = static_cast<int32_t>(kCompressionBufferSize * 8);
  if (bits <= 0 || bits > kMaxBits) return BuildPlainFrame(buffer, message, size, address);
  const int32_t bytes = (bits >> 3) + ((bits & 7) != 0 ? 1 : 0);
  if (static_cast<uint32_t>(bytes) + kExtendedHeaderLength < length + kPlainHeaderLength) {
    BuiltFrame frame = BuildExtendedFrame(buffer, t.compressionBuffer, bytes, address, 1);
    // Traced as the message it carries, refused or not.
    frame.form = FrameForm::kCompressed;
    frame.traced = true;
    return frame;
  }
  return BuildPlainFrame(buffer, message, size, address);
}

uint32_t SendCompressedOrPlain(const uint8_t* message, uint32_t length, uint32_t address,
                               uint32_t serverCompression) {
  const BuiltFrame frame =
      BuildCompressedOrPlain(transportState.packetBuffer, message, length, address, serverCompression);
  return SendBuiltFrame(frame, message, length, address);
}

}  // namespace tarn
