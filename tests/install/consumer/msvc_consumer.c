/* Built as MSVC builds it (the MSVC ABI, no C runtime) and linked against
 * tarn.lib only: the import library works for a game built with MSVC. */
#include "tarn/tarn.h"

int consumer_entry(void) {
  if (tarn_Init() != TARN_OK) return 1;
  return tarn_Close() == TARN_ERR_TCPIP_NOT_STARTED ? 0 : 2;
}
