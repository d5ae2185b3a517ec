/* One game frame's pause and a millisecond clock, for the examples: the only
 * things they need from the system beyond the C library and tarn.h. Included
 * first, since it asks the C library for POSIX's nanosleep and clock_gettime. */
#ifndef TARN_EXAMPLES_FRAME_CLOCK_H
#define TARN_EXAMPLES_FRAME_CLOCK_H

#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#  define _POSIX_C_SOURCE 200809L
#endif

#include <stdint.h>

/* NowMs counts milliseconds from an arbitrary start and wraps after about 49
 * days: compare two readings by their difference, never by their order. */
#if defined(_WIN32)
#  include <windows.h>
static void WaitForNextFrame(void) { Sleep(16); }
static inline uint32_t NowMs(void) { return (uint32_t)GetTickCount(); }
#else
#  include <time.h>
static void WaitForNextFrame(void) {
    struct timespec frame = {0, 16 * 1000 * 1000};
    nanosleep(&frame, NULL);
}
static inline uint32_t NowMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)now.tv_sec * 1000u + (uint32_t)(now.tv_nsec / 1000000);
}
#endif

/* About 60 frames a second. */
#define FRAMES_PER_SECOND 60

#endif
