/* A minimal game client: finds the host's session, joins it, creates its
 * player, says hello and goodbye, and polls every frame for what arrives
 * until the host closes the session.
 *
 *   example_client HOST_ADDRESS RECEIVE_PORT SEND_PORT
 */
#include "frame_clock.h"
#include "join_session.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tarn/tarn.h"

static const uint8_t kGame[16] = {'t', 'a', 'r', 'n', '-', 'e', 'x', 'a', 'm', 'p', 'l', 'e', '-', 'v', '0', '1'};

static int Fail(const char* what, uint32_t result) {
    fprintf(stderr, "example_client: %s (%u)\n", what, (unsigned)result);
    tarn_Close();
    return 1;
}

int main(int argc, char** argv) {
    SessionDesc session;
    PlayerDesc me;
    PlayerId myId = 0;
    PlayerId server = 0;
    uint8_t* buffer;
    uint32_t r;
    int frame;
    int echoes = 0;
    int closed = 0;
    if (argc != 4) {
        fprintf(stderr, "usage: example_client HOST_ADDRESS RECEIVE_PORT SEND_PORT\n");
        return 1;
    }
    if ((r = tarn_Init()) != TARN_OK) return Fail("tarn_Init", r);
    tarn_SetPorts((uint16_t)atoi(argv[2]), (uint16_t)atoi(argv[3]));
    if ((r = tarn_InitTCPIP(argv[1])) != TARN_OK) return Fail("tarn_InitTCPIP", r);

    if ((r = JoinSession(kGame, &session)) != TARN_OK) return Fail("the join failed", r);
    printf("client: found \"%s\"\n", (const char*)session.appData);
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
