/* A minimal dedicated host: hosts a session and waits for messages, taking
 * every one that waits as soon as one arrives. It greets each new player,
 * echoes whatever a client sends, and closes the session when a client sends
 * "bye" (or after a minute).
 *
 *   example_host RECEIVE_PORT SEND_PORT
 */
#include "frame_clock.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tarn/tarn.h"

/* Your game's identity: clients find and join only sessions of it. */
static const uint8_t kGame[16] = {'t', 'a', 'r', 'n', '-', 'e', 'x', 'a', 'm', 'p', 'l', 'e', '-', 'v', '0', '1'};

static uint32_t Le32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static int Fail(const char* call, uint32_t result) {
    fprintf(stderr, "example_host: %s returned %u\n", call, (unsigned)result);
    tarn_Close();
    return 1;
}

int main(int argc, char** argv) {
    SessionDesc desc;
    uint8_t* buffer;
    uint32_t r;
    time_t end;
    int frame;
    int closing = 0;
    if (argc != 3) {
        fprintf(stderr, "usage: example_host RECEIVE_PORT SEND_PORT\n");
        return 1;
    }
    if ((r = tarn_Init()) != TARN_OK) return Fail("tarn_Init", r);
    tarn_SetPorts((uint16_t)atoi(argv[1]), (uint16_t)atoi(argv[2]));
    if ((r = tarn_InitTCPIP(NULL)) != TARN_OK) return Fail("tarn_InitTCPIP", r);

    memset(&desc, 0, sizeof desc);
    desc.size = TARN_SESSION_DESC_SIZE;
    desc.maxPlayers = 8;
    strcpy((char*)desc.appData, "example session");
    memcpy(desc.applicationGuid, kGame, sizeof kGame);
    /* Any 16 bytes unique to this session; a real game makes them random. */
    memcpy(desc.instanceGuid, "example-instance", 16);
    if ((r = tarn_HostSession(&desc)) != TARN_OK) return Fail("tarn_HostSession", r);
    printf("host: hosting \"%s\"\n", (const char*)desc.appData);
    fflush(stdout);

    buffer = (uint8_t*)malloc(TARN_MAX_PAYLOAD);
    if (buffer == NULL) return Fail("malloc", 0);
    /* A host without a frame loop waits in tarn_WaitForMessage, which returns
     * as soon as a message waits (here after a second at most): it answers at
     * once and uses no CPU in between. A game takes what waits once a frame
     * instead, as the example client does. */
    for (end = time(NULL) + 60; !closing && time(NULL) < end;) {
        uint32_t size;
        PlayerId from;
        r = tarn_WaitForMessage(1000);
        if (r == TARN_ERR_NO_MESSAGE) continue;
        if (r != TARN_OK) return Fail("tarn_WaitForMessage", r);
        /* Take everything that waits. */
        while (tarn_GetMessage(buffer, &size, &from) == TARN_OK) {
            if (from == 0) {
                /* A notice from the library: u16 type, u16 length, then fields. */
                const unsigned type = (unsigned)(buffer[0] | (buffer[1] << 8));
                if (type == TARN_MSG_PLAYER_CREATED) {
                    PlayerDesc player;
                    const PlayerId id = Le32(buffer + 4);
                    if (tarn_GetPlayerName(id, &player) == TARN_OK) {
                        /* A remote name may fill the field without a zero. */
                        printf("host: player 0x%08X \"%.*s\" joined\n", (unsigned)id, (int)TARN_PLAYER_NAME_SIZE,
                               player.name);
                    }
                } else if (type == TARN_MSG_PLAYER_DESTROYED) {
                    printf("host: player 0x%08X left\n", (unsigned)Le32(buffer + 4));
                }
            } else {
                printf("host: 0x%08X says \"%.*s\"\n", (unsigned)from, (int)size, (const char*)buffer);
                tarn_SendToClient(buffer, size, from);
                if (size == 3 && memcmp(buffer, "bye", 3) == 0) closing = 1;
            }
            fflush(stdout);
        }
    }
    free(buffer);
    /* About a tenth of a second more, so that the echo of "bye" leaves before
     * the session ends; closing tells every client that the session has ended. */
    for (frame = 0; closing && frame < 6; ++frame) WaitForNextFrame();
    tarn_CloseSession();
    tarn_Close();
    printf("host: session closed\n");
    return closing ? 0 : 2;
}
