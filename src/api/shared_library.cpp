// The shared library is tarn_core whole; this unit only gives the target a
// source of its own. DllMain lives in the Win32 half of the platform layer.
