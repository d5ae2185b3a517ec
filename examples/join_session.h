/* Finding a host's session and joining it, for the example clients: ask the
 * host for its sessions of the game, then join the first one found. */
#ifndef TARN_EXAMPLES_JOIN_SESSION_H
#define TARN_EXAMPLES_JOIN_SESSION_H

#include <string.h>

#include "frame_clock.h"
#include "tarn/tarn.h"

/* Written by the library's enumeration thread; read only after
 * tarn_StopEnumSessions, which returns once that thread has ended. */
static SessionDesc gFound;
static int gHaveSession = 0;

static void TARN_CALL OnSession(SessionDesc* desc, uint32_t context) {
    (void)context;
    gFound = *desc;
    gHaveSession = 1;
}

/* Asks the host for its sessions of `game` a second at a time, for at most
 * ten seconds, and joins the first found; its description goes to *found.
 * TARN_OK once this process is the session's client. */
static uint32_t JoinSession(const uint8_t game[TARN_GUID_SIZE], SessionDesc* found) {
    SessionDesc wanted;
    uint32_t r;
    int attempt;
    int frame;
    /* The callback runs on the library's thread: look at what it found only
     * once the enumeration has stopped. */
    memset(&wanted, 0, sizeof wanted);
    memcpy(wanted.applicationGuid, game, TARN_GUID_SIZE);
    for (attempt = 0; attempt < 10 && !gHaveSession; ++attempt) {
        if ((r = tarn_EnumSessions(&wanted, 0, OnSession, 0, 0)) != TARN_OK) return r;
        for (frame = 0; frame < FRAMES_PER_SECOND; ++frame) WaitForNextFrame();
        tarn_StopEnumSessions();
    }
    if (!gHaveSession) return TARN_ERR_SESSION_NOT_FOUND;
    *found = gFound;

    /* Join: the first call starts it, later calls report how it went. */
    found->size = TARN_SESSION_DESC_SIZE;
    r = tarn_JoinSession(found);
    for (frame = 0; r == TARN_ERR_JOIN_PENDING && frame < 10 * FRAMES_PER_SECOND; ++frame) {
        WaitForNextFrame();
        r = tarn_JoinSession(found);
    }
    if (r != TARN_OK) tarn_CancelJoin();
    return r;
}

#endif
