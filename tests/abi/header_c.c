/* Compiled as C: the public header must stay plain C. */
#include "tarn/tarn.h"

int main(void) { return TARN_OK == 0u ? 0 : 1; }
