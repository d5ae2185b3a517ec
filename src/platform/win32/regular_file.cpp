// A regular file through fopen and _fstat: a directory does not open, a
// device (NUL, CON, COM1) opens and is refused.
#include "platform/regular_file.h"

#include <sys/stat.h>

namespace tarn {

std::FILE* OpenRegularFile(const char* path) {
  if (path == nullptr) return nullptr;
  std::FILE* file = std::fopen(path, "rt");
  if (file == nullptr) return nullptr;
  struct _stat info {};
  if (::_fstat(::_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

}  // namespace tarn
