/* A program outside tarn's tree that uses the installed channels library
 * and, through it, the installed tarn: it names only the channels library
 * to its linker, which brings tarn's. Exits 0 when both behave. */
#include <stdio.h>

#include "tarn/channels.h"
#include "tarn/tarn.h"

static int Expect(const char* call, uint32_t got, uint32_t wanted) {
  if (got == wanted) return 0;
  printf("%s returned 0x%X, expected 0x%X\n", call, (unsigned)got, (unsigned)wanted);
  return 1;
}

int main(void) {
  uint32_t due = 0;
  int failed = 0;
  failed |= Expect("tarnch_Update before tarnch_Open", tarnch_Update(), TARNCH_ERR_NOT_OPEN);
  failed |= Expect("tarn_Init", tarn_Init(), TARN_OK);
  failed |= Expect("tarnch_Open", tarnch_Open(TARNCH_ROLE_HOST), TARNCH_OK);
  failed |= Expect("tarnch_GetTimeUntilDue", tarnch_GetTimeUntilDue(&due), TARNCH_OK);
  failed |= Expect("the time until due", due, TARNCH_NOTHING_DUE);
  /* The update asks tarn for messages and passes tarn's own refusal on:
   * the channels library reached the tarn library beside it. */
  failed |= Expect("tarnch_Update without endpoints", tarnch_Update(), TARN_ERR_TCPIP_NOT_STARTED);
  failed |= Expect("tarnch_Close", tarnch_Close(), TARNCH_OK);
  failed |= Expect("tarn_Close", tarn_Close(), TARN_ERR_TCPIP_NOT_STARTED);
  if (failed) return 1;
  printf("channels consumer ok: tarn %s\n", TARN_VERSION_STRING);
  return 0;
}
