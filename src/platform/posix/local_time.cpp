// The local time as asctime text, through the reentrant POSIX forms.
#include "platform/local_time.h"

#include <time.h>

namespace tarn {

void LocalTimeText(char (&out)[kLocalTimeTextSize]) {
  const time_t now = ::time(nullptr);
  struct tm local {};
  if (::localtime_r(&now, &local) == nullptr || ::asctime_r(&local, out) == nullptr) {
    out[0] = '\n';
    out[1] = '\0';
  }
}

}  // namespace tarn
