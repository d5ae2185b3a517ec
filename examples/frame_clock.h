/* One game frame's pause, for the examples: the only thing they need from
 * the system beyond the C library and tarn.h. Included first, since it asks
 * the C library for POSIX's nanosleep. */
#ifndef TARN_EXAMPLES_FRAME_CLOCK_H
#define TARN_EXAMPLES_FRAME_CLOCK_H

#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#  define _POSIX_C_SOURCE 200809L
#endif

#if defined(_WIN32)
#  include <windows.h>
static void WaitForNextFrame(void) { Sleep(16); }
#else
#  include <time.h>
static void WaitForNextFrame(void) {
    struct timespec frame = {0, 16 * 1000 * 1000};
    nanosleep(&frame, NULL);
}
#endif

/* About 60 frames a second. */
#define FRAMES_PER_SECOND 60

#endif
