/* A chat beside positions, over tarn channels. Each client sends its chat
 * lines on a reliable-ordered channel, which delivers every line once and in
 * order, and its position 20 times a second on an unreliable-sequenced one,
 * where a lost position is simply replaced by the next. The host relays
 * every chat line to every player and every position to the other players,
 * and replays the latest lines to a player who joins. Both print what
 * arrives.
 *
 *   example_chat host RECEIVE_PORT SEND_PORT [PLAYERS]
 *   example_chat join HOST_ADDRESS RECEIVE_PORT SEND_PORT [NAME [LINE...]]
 *
 * A client says its lines, one every half second, then "bye", and stays
 * until the host closes the session: the host does so once PLAYERS players
 * (1 unless given) have joined and every player has said bye. The host knows
 * each client by its address: run each client on a machine of its own.
 */
#include "frame_clock.h"
#include "join_session.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tarn/channels.h"
#include "tarn/tarn.h"

static const uint8_t kGame[16] = {'t', 'a', 'r', 'n', '-', 'c', 'h', 'a', 't', '-', 'e', 'x', 'a', 'm', 'p', 'l'};

enum { CHAT = 0, POSITIONS = 1 };   /* the two channels */
#define FRAME_MS 50                 /* a client's frame: one position each */
#define LINE_EVERY 10               /* frames between a client's chat lines */
#define MAX_LINE 200                /* the longest chat line the host relays */
#define RELAY_SIZE (TARN_PLAYER_NAME_SIZE + 2 + MAX_LINE)
#define HISTORY 16                  /* lines replayed to a player who joins */
#define MAX_PLAYERS 8

/* ---- What both sides share --------------------------------------------- */

static uint32_t Get32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void Put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

/* Whether the clock has reached `when`, across its wrap. */
static int Reached(uint32_t now, uint32_t when) { return (uint32_t)(now - when) < 0x80000000u; }

static int Fail(const char* what, uint32_t result) {
    fprintf(stderr, "example_chat: %s (0x%X)\n", what, (unsigned)result);
    tarnch_Close();
    tarn_Close();
    return 1;
}

/* The receive buffer: TARN_MAX_PAYLOAD bytes, grown when a message needs
 * more (one that does not fit stays first in line, so it must be taken). */
static uint8_t* gBuffer = NULL;
static uint32_t gCapacity = TARN_MAX_PAYLOAD;

/* The next of what arrived: 1 with *got filled, 0 when nothing waits. */
static int Receive(TarnchReceived* got) {
    uint32_t r = tarnch_Receive(gBuffer, gCapacity, got);
    if (r == TARNCH_ERR_BUFFER_TOO_SMALL) {
        uint8_t* bigger = (uint8_t*)realloc(gBuffer, got->size);
        if (bigger == NULL) return 0;
        gBuffer = bigger;
        gCapacity = got->size;
        r = tarnch_Receive(gBuffer, gCapacity, got);
    }
    return r == TARNCH_OK;
}

/* The notice's type: u16 type, u16 length, then its fields. */
static unsigned NoticeType(void) { return (unsigned)(gBuffer[0] | (gBuffer[1] << 8)); }

/* Waits for a message, the channels' next resend or acknowledgement, or
 * `until`, whichever comes first. */
static void WaitUntil(uint32_t until) {
    uint32_t due = TARNCH_NOTHING_DUE;
    uint32_t now = NowMs();
    uint32_t wait = Reached(now, until) ? 0 : until - now;
    tarnch_GetTimeUntilDue(&due);
    tarn_WaitForMessage(due < wait ? due : wait);
}

/* ---- The host ------------------------------------------------------------ */

typedef struct Player {
    PlayerId id;
    char name[TARN_PLAYER_NAME_SIZE + 1];
    int saidBye;
} Player;

static Player gPlayers[MAX_PLAYERS];
static int gPlayerCount = 0;
static uint8_t gHistory[HISTORY][RELAY_SIZE];
static uint32_t gHistorySize[HISTORY];
static unsigned gHistoryCount = 0; /* lines ever relayed */

static Player* FindPlayer(PlayerId id) {
    int i;
    for (i = 0; i < gPlayerCount; ++i) {
        if (gPlayers[i].id == id) return &gPlayers[i];
    }
    return NULL;
}

static void OnJoin(PlayerId id) {
    PlayerDesc desc;
    Player* p;
    unsigned line;
    if (gPlayerCount == MAX_PLAYERS) return;
    p = &gPlayers[gPlayerCount++];
    memset(p, 0, sizeof *p);
    p->id = id;
    /* A remote name may fill the field without a zero. */
    if (tarn_GetPlayerName(id, &desc) == TARN_OK) memcpy(p->name, desc.name, TARN_PLAYER_NAME_SIZE);
    printf("host: %s joined\n", p->name);
    line = gHistoryCount > HISTORY ? gHistoryCount - HISTORY : 0;
    for (; line < gHistoryCount; ++line) {
        tarnch_Send(id, CHAT, TARNCH_RELIABLE_ORDERED, gHistory[line % HISTORY], gHistorySize[line % HISTORY]);
    }
}

static void OnLeave(PlayerId id) {
    Player* p = FindPlayer(id);
    if (p == NULL) return;
    printf("host: %s left\n", p->name);
    *p = gPlayers[--gPlayerCount];
}

/* "NAME: text" to every player, the sender included, and into the history. */
static void OnChat(Player* from, const uint8_t* text, uint32_t size) {
    uint8_t* relay = gHistory[gHistoryCount % HISTORY];
    uint32_t length = (uint32_t)strlen(from->name);
    int i;
    if (size > MAX_LINE) size = MAX_LINE;
    memcpy(relay, from->name, length);
    memcpy(relay + length, ": ", 2);
    memcpy(relay + length + 2, text, size);
    length += 2 + size;
    gHistorySize[gHistoryCount++ % HISTORY] = length;
    printf("host: %.*s\n", (int)length, (const char*)relay);
    for (i = 0; i < gPlayerCount; ++i) tarnch_Send(gPlayers[i].id, CHAT, TARNCH_RELIABLE_ORDERED, relay, length);
    if (size == 3 && memcmp(text, "bye", 3) == 0) from->saidBye = 1;
}

/* The sender's PlayerId, then its position, to every other player. */
static void OnPosition(PlayerId from, const uint8_t* position, uint32_t size) {
    uint8_t relay[12];
    int i;
    if (size != 8) return;
    Put32(relay, from);
    memcpy(relay + 4, position, 8);
    for (i = 0; i < gPlayerCount; ++i) {
        if (gPlayers[i].id != from) tarnch_Send(gPlayers[i].id, POSITIONS, TARNCH_UNRELIABLE_SEQUENCED, relay, 12);
    }
}

/* Everyone wanted has come and said bye, and every relay has been
 * acknowledged, so that closing the session loses no line. */
static int ChatIsOver(int joined, int wanted) {
    int i;
    if (joined < wanted) return 0;
    for (i = 0; i < gPlayerCount; ++i) {
        TarnchStats stats;
        stats.size = sizeof stats;
        if (!gPlayers[i].saidBye) return 0;
        if (tarnch_GetStats(gPlayers[i].id, &stats) == TARNCH_OK && stats.messagesInFlight > 0) return 0;
    }
    return 1;
}

static int RunHost(int argc, char** argv) {
    SessionDesc desc;
    uint32_t r;
    uint32_t end;
    int wanted = argc > 4 ? atoi(argv[4]) : 1;
    int joined = 0;
    int over = 0;
    if ((r = tarn_Init()) != TARN_OK) return Fail("tarn_Init", r);
    tarn_SetPorts((uint16_t)atoi(argv[2]), (uint16_t)atoi(argv[3]));
    if ((r = tarn_InitTCPIP(NULL)) != TARN_OK) return Fail("tarn_InitTCPIP", r);
    memset(&desc, 0, sizeof desc);
    desc.size = TARN_SESSION_DESC_SIZE;
    desc.maxPlayers = MAX_PLAYERS + 1; /* one client entry is reserved */
    strcpy((char*)desc.appData, "chat room");
    memcpy(desc.applicationGuid, kGame, sizeof kGame);
    memcpy(desc.instanceGuid, "chat-example-001", 16);
    if ((r = tarn_HostSession(&desc)) != TARN_OK) return Fail("tarn_HostSession", r);
    /* After tarn has a session: the channels live in it. */
    if ((r = tarnch_Open(TARNCH_ROLE_HOST)) != TARNCH_OK) return Fail("tarnch_Open", r);
    printf("host: hosting \"%s\"\n", (const char*)desc.appData);
    fflush(stdout);

    /* A dedicated host: no frames of its own, it waits for what arrives. */
    for (end = NowMs() + 120000; !over && !Reached(NowMs(), end);) {
        TarnchReceived got;
        /* Sends what the last pass queued, resends what is due, takes what came. */
        tarnch_Update();
        over = ChatIsOver(joined, wanted);
        while (Receive(&got)) {
            Player* from = FindPlayer(got.peer);
            if (got.what == TARNCH_RECEIVED_NOTICE && NoticeType() == TARN_MSG_PLAYER_CREATED) {
                OnJoin(Get32(gBuffer + 4));
                ++joined;
            } else if (got.what == TARNCH_RECEIVED_NOTICE && NoticeType() == TARN_MSG_PLAYER_DESTROYED) {
                OnLeave(Get32(gBuffer + 4));
            } else if (got.what == TARNCH_RECEIVED_MESSAGE && from != NULL && got.channel == CHAT) {
                OnChat(from, gBuffer, got.size);
            } else if (got.what == TARNCH_RECEIVED_MESSAGE && from != NULL && got.channel == POSITIONS) {
                OnPosition(got.peer, gBuffer, got.size);
            }
            fflush(stdout);
        }
        WaitUntil(NowMs() + FRAME_MS);
    }
    /* Closing tells every client that the session has ended. */
    tarnch_Close();
    tarn_CloseSession();
    tarn_Close();
    printf("host: session closed\n");
    return over ? 0 : 2;
}

/* ---- A client ------------------------------------------------------------ */

/* Joins the host's chat and creates the player `name`. */
static uint32_t Join(const char* name) {
    SessionDesc session;
    PlayerDesc me;
    PlayerId id;
    uint32_t r;
    if ((r = JoinSession(kGame, &session)) != TARN_OK) return r;
    memset(&me, 0, sizeof me);
    strncpy(me.name, name, TARN_PLAYER_NAME_SIZE - 1);
    return tarn_CreatePlayer(&id, &me, 0);
}

static int RunClient(int argc, char** argv) {
    static const char* const kDefaultLines[] = {"hello", "anyone here?"};
    const char* name = argc > 5 ? argv[5] : "player";
    const char* const* lines = argc > 6 ? (const char* const*)argv + 6 : kDefaultLines;
    const int lineCount = argc > 6 ? argc - 6 : 2;
    char mine[RELAY_SIZE];
    int said = 0;  /* lines sent, "bye" last */
    int heard = 0; /* of them, relayed back to us in order */
    int closed = 0;
    uint32_t frame;
    uint32_t nextFrame;
    uint32_t r;
    if ((r = tarn_Init()) != TARN_OK) return Fail("tarn_Init", r);
    tarn_SetPorts((uint16_t)atoi(argv[3]), (uint16_t)atoi(argv[4]));
    if ((r = tarn_InitTCPIP(argv[2])) != TARN_OK) return Fail("tarn_InitTCPIP", r);
    if ((r = Join(name)) != TARN_OK) return Fail("joining the chat", r);
    if ((r = tarnch_Open(TARNCH_ROLE_CLIENT)) != TARNCH_OK) return Fail("tarnch_Open", r);
    printf("%s: joined\n", name);
    fflush(stdout);

    /* The frame loop: a frame every FRAME_MS, and between frames a wait that
     * ends early for what arrives and for the channels' resends. */
    nextFrame = NowMs();
    for (frame = 0; !closed && frame < 120000 / FRAME_MS;) {
        TarnchReceived got;
        if (Reached(NowMs(), nextFrame)) {
            uint8_t position[8];
            Put32(position, frame % 100);      /* walks along x */
            Put32(position + 4, frame / 100);  /* and a step up every 5 s */
            tarnch_Send(TARNCH_HOST_PEER, POSITIONS, TARNCH_UNRELIABLE_SEQUENCED, position, 8);
            if (frame % LINE_EVERY == 0 && said <= lineCount) {
                const char* line = said < lineCount ? lines[said] : "bye";
                /* A full queue keeps the line for a later frame. */
                if (tarnch_Send(TARNCH_HOST_PEER, CHAT, TARNCH_RELIABLE_ORDERED, (const uint8_t*)line,
                                (uint32_t)strlen(line)) == TARNCH_OK) {
                    ++said;
                }
            }
            ++frame;
            nextFrame += FRAME_MS;
        }
        /* Sends what this frame queued, resends what is due, takes what came. */
        tarnch_Update();
        while (Receive(&got)) {
            if (got.what == TARNCH_RECEIVED_MESSAGE && got.channel == CHAT) {
                printf("%s hears \"%.*s\"\n", name, (int)got.size, (const char*)gBuffer);
                if (heard <= lineCount) {
                    sprintf(mine, "%.*s: %.*s", (int)TARN_PLAYER_NAME_SIZE - 1, name, MAX_LINE,
                            heard < lineCount ? lines[heard] : "bye");
                    if (got.size == strlen(mine) && memcmp(gBuffer, mine, got.size) == 0) ++heard;
                }
            } else if (got.what == TARNCH_RECEIVED_MESSAGE && got.channel == POSITIONS && got.size == 12) {
                /* Printed once a second of the twenty that arrive. */
                if (Get32(gBuffer + 4) % 20 == 0) {
                    printf("%s sees 0x%08X at (%u, %u)\n", name, (unsigned)Get32(gBuffer), (unsigned)Get32(gBuffer + 4),
                           (unsigned)Get32(gBuffer + 8));
                }
            } else if (got.what == TARNCH_RECEIVED_NOTICE && NoticeType() == TARN_MSG_SESSION_CLOSED) {
                printf("%s: the host closed the session\n", name);
                closed = 1;
            }
            fflush(stdout);
        }
        WaitUntil(nextFrame);
    }
    tarnch_Close();
    tarn_CloseSession();
    tarn_Close();
    return closed && heard == lineCount + 1 ? 0 : 2;
}

int main(int argc, char** argv) {
    int result = 1;
    gBuffer = (uint8_t*)malloc(gCapacity);
    if (gBuffer == NULL) return 1;
    if (argc >= 4 && argc <= 5 && strcmp(argv[1], "host") == 0) {
        result = RunHost(argc, argv);
    } else if (argc >= 5 && strcmp(argv[1], "join") == 0) {
        result = RunClient(argc, argv);
    } else {
        fprintf(stderr,
                "usage: example_chat host RECEIVE_PORT SEND_PORT [PLAYERS]\n"
                "       example_chat join HOST_ADDRESS RECEIVE_PORT SEND_PORT [NAME [LINE...]]\n");
    }
    free(gBuffer);
    return result;
}
