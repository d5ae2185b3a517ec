/* A program outside tarn's tree that uses the installed header and library,
 * the way a game would start and stop it. Exits 0 when both behave. */
#include <stdio.h>
#include <string.h>

#include "tarn/tarn.h"

int main(void) {
  if (strcmp(TARN_VERSION_STRING, TARN_EXPECTED_VERSION) != 0) {
    printf("header version %s, expected %s\n", TARN_VERSION_STRING, TARN_EXPECTED_VERSION);
    return 1;
  }
  if (tarn_Init() != TARN_OK) {
    printf("tarn_Init failed\n");
    return 1;
  }
  /* Endpoints never opened: the documented result of closing. */
  if (tarn_Close() != TARN_ERR_TCPIP_NOT_STARTED) {
    printf("tarn_Close gave an unexpected result\n");
    return 1;
  }
  printf("consumer ok: tarn %s\n", TARN_VERSION_STRING);
  return 0;
}
