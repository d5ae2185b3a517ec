# Cross build for 64-bit Windows with MinGW-w64, for 64-bit games: the same
# sources and the same .def file as the 32-bit DLL.
set(TARN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
