/* Built as MSVC builds it (the MSVC ABI, no C runtime) and linked against
 * tarn_channels.lib and tarn.lib only: the import libraries work for a game
 * built with MSVC. */
#include "tarn/channels.h"
#include "tarn/tarn.h"

int consumer_entry(void) {
  if (tarn_Init() != TARN_OK) return 1;
  if (tarnch_Open(TARNCH_ROLE_CLIENT) != TARNCH_OK) return 3;
  /* tarn's refusal, passed on: the channels DLL reached tarn.dll. */
  if (tarnch_Update() != TARN_ERR_TCPIP_NOT_STARTED) return 4;
  tarnch_Close();
  return tarn_Close() == TARN_ERR_TCPIP_NOT_STARTED ? 0 : 2;
}
