# A compiler of the MSVC family on a machine without MSVC: clang for a
# *-windows-msvc target, with its MSVC command line (called as clang-cl)
# or its GNU one, linking with lld-link. There are neither MSVC's headers nor
# its C runtime here, so programs are freestanding and link no default
# library; each names its own entry point.
#   -DCMAKE_TOOLCHAIN_FILE=msvc_toolchain.cmake -DCMAKE_C_COMPILER=<clang-cl or clang>
#   -DTARN_MSVC_TARGET=<i686-pc-windows-msvc or x86_64-pc-windows-msvc>
set(CMAKE_SYSTEM_NAME Windows)
if(TARN_MSVC_TARGET MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86)
endif()
set(CMAKE_C_COMPILER_TARGET ${TARN_MSVC_TARGET})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARN_MSVC_TARGET)
find_program(CMAKE_LINKER NAMES lld-link-14 lld-link REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc-14 llvm-rc REQUIRED)
find_program(CMAKE_MT NAMES llvm-mt-14 llvm-mt REQUIRED)
# With no C runtime no program links by default: the compiler checks build a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "")
get_filename_component(tarn_compiler_name "${CMAKE_C_COMPILER}" NAME)
if(tarn_compiler_name MATCHES "^clang-cl")
  find_program(CMAKE_AR NAMES llvm-lib-14 llvm-lib REQUIRED)
  set(CMAKE_C_FLAGS_INIT "/clang:-ffreestanding")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib")
else()
  find_program(CMAKE_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
  set(CMAKE_C_FLAGS_INIT "-ffreestanding")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-Xlinker /nodefaultlib")
endif()
