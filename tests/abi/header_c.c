/* Compiled as C: the public headers must stay plain C. */
#include "tarn/tarn.h"
#include "tarn/channels.h"

int main(void) { return TARN_OK == 0u && TARNCH_OK == 0u ? 0 : 1; }
