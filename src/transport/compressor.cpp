// Unloading of the compression plug-in.
#include "transport/compressor.h"

#include "transport/transport_state.h"

namespace tarn {

void UnloadCompressor() {
  TransportState& t = transportState;
  if (t.compressionAvailable != 1) return;
  t.compressionAvailable = 0;
  t.compressEntry = nullptr;
  t.expandEntry = nullptr;
  CloseLibrary(t.compressorModule);
  t.compressorModule = nullptr;
}

}  // namespace tarn
