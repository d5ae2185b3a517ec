// The local time as asctime text, through the CRT's bounded forms.
#include "platform/local_time.h"

#include <time.h>

namespace tarn {

void LocalTimeText(char (&out)[kLocalTimeTextSize]) {
  const time_t now = ::time(nullptr);
  struct tm local {};
  if (::localtime_s(&local, &now) != 0 || ::asctime_s(out, sizeof out, &local) != 0) {
    out[0] = '\n';
    out[1] = '\0';
  }
}

}  // namespace tarn
