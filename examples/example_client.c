/* A minimal game client: finds the host's session, joins it, creates its
 * player, says hello and goodbye, and polls every frame for what arrives
 * until the host closes the session.
 *
 *   example_client HOST_ADDRESS RECEIVE_PORT SEND_PORT
 */
#include "frame_clock.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tarn/tarn.h"

static const uint8_t kGame[16] = {'t', 'a', 'r', 'n', '-', 'e', 'x', 'a', 'm', 'p', 'l', 'e', '-', 'v', '0', '1'};

/* Written by the library's enumeration thread; read only after
 * tarn_StopEnumSessions, which returns once that thread has ended. */
static SessionDesc gFound;
static int gHaveSession = 0;

static void TARN_CALL OnSession(SessionDesc* desc, uint32_t context) {
    (void)context;
    gFound = *desc;
    gHaveSession = 1;
}

static int Fail(const char* what, uint32_t result) {
    fprintf(stderr, "example_client: %s (%u)\n", what, (unsigned)result);
    tarn_Close();
    return 1;
}

int main(int argc, char** argv) {
    SessionDesc wanted;
    PlayerDesc me;
    PlayerId myId = 0;
    PlayerId server = 0;
    uint8_t* buffer;
    uint32_t r;
    int frame;
    int attempt;
    int echoes = 0;
    int closed = 0;
    if (argc != 4) {
        fprintf(stderr, "usage: example_client HOST_ADDRESS RECEIVE_PORT SEND_PORT\n");
        return 1;
    }
    if ((r = tarn_Init()) != TARN_OK) return Fail("tarn_Init", r);
    tarn_SetPorts((uint16_t)atoi(argv[2]), (uint16_t)atoi(argv[3]));
    if ((r = tarn_InitTCPIP(argv[1])) != TARN_OK) return Fail("tarn_InitTCPIP", r);

    /* Ask the host for its sessions a second at a time, for at most ten
     * seconds. The callback runs on the library's thread: look at what it
     * found only once the enumeration has stopped. */
    memset(&wanted, 0, sizeof wanted);
    memcpy(wanted.applicationGuid, kGame, sizeof kGame);
    for (attempt = 0; attempt < 10 && !gHaveSession; ++attempt) {
        if ((r = tarn_EnumSessions(&wanted, 0, OnSession, 0, 0)) != TARN_OK) return Fail("tarn_EnumSessions", r);
        for (frame = 0; frame < FRAMES_PER_SECOND; ++frame) WaitForNextFrame();
        tarn_StopEnumSessions();
    }
    if (!gHaveSession) return Fail("no session found", 0);
    printf("client: found \"%s\"\n", (const char*)gFound.appData);

    /* Join: the first call starts it, later calls report how it went. */
    gFound.size = TARN_SESSION_DESC_SIZE;
    r = tarn_JoinSession(&gFound);
    for (frame = 0; r == TARN_ERR_JOIN_PENDING && frame < 10 * FRAMES_PER_SECOND; ++frame) {
        WaitForNextFrame();
        r = tarn_JoinSession(&gFound);
    }
    if (r != TARN_OK) {
        tarn_CancelJoin();
        return Fail("the join failed", r);
    }
    memset(&me, 0, sizeof me);
    strcpy(me.name, "example player");
    /* Waits for the host's answer: its round trip, at most about 5 s. */
    if ((r = tarn_CreatePlayer(&myId, &me, 0)) != TARN_OK) return Fail("tarn_CreatePlayer", r);
    tarn_GetServerId(&server);
    printf("client: joined as player 0x%08X\n", (unsigned)myId);
    fflush(stdout);

    buffer = (uint8_t*)malloc(TARN_MAX_PAYLOAD);
    if (buffer == NULL) return Fail("malloc", 0);
    tarn_SendToServer((const uint8_t*)"hello", 5);
    for (frame = 0; frame < 20 * FRAMES_PER_SECOND && !closed; ++frame) {
        uint32_t size;
        PlayerId from;
        while (tarn_GetMessage(buffer, &size, &from) == TARN_OK) {
            if (from == server) {
                printf("client: the host echoes \"%.*s\"\n", (int)size, (const char*)buffer);
                if (++echoes == 1) tarn_SendToServer((const uint8_t*)"bye", 3);
            } else if (from == 0 && (buffer[0] | (buffer[1] << 8)) == TARN_MSG_SESSION_CLOSED) {
                printf("client: the host closed the session\n");
                closed = 1;
            }
            fflush(stdout);
        }
        /* Datagrams may be lost: say hello again until the host answers. */
        if (echoes == 0 && frame % FRAMES_PER_SECOND == FRAMES_PER_SECOND - 1) {
            tarn_SendToServer((const uint8_t*)"hello", 5);
        }
        WaitForNextFrame();
    }
    free(buffer);
    tarn_CloseSession();
    tarn_Close();
    return closed && echoes >= 2 ? 0 : 2;
}
