// The compression plug-in's life in the transport state.
#pragma once

namespace tarn {

// Forgets the entry points and unloads the plug-in when one is loaded;
// otherwise does nothing. Called when the endpoints close.
void UnloadCompressor();

}  // namespace tarn
