/* tarn: a session layer for games over UDP/IPv4.
 *
 * The whole public interface. Plain C, usable from C and C++. Every function
 * is called from one application thread at a time, returns a 32-bit result
 * code (TARN_OK, 0, on success) and never lets an exception out.
 *
 * Waiting: whatever the network does, no function holds its caller longer
 * than about 5 s. Most never wait. These do, on a client:
 * - tarn_CreatePlayer waits for the host's answer: a host that answers takes
 *   its round trip; one that does not, at most about 5 s;
 * - tarn_DestroyPlayer and tarn_CloseSession wait at most about 0.8 s; so do
 *   tarn_CloseTCPIP, tarn_Close and tarn_Init, which close an open session
 *   as tarn_CloseSession does, and tarn_CancelJoin, tarn_EnumSessions and
 *   tarn_HostSession when they leave a session that a join has just made.
 * The functions that stop a network thread (tarn_StopEnumSessions,
 * tarn_CancelJoin, tarn_JoinSession, tarn_EnumSessions, tarn_HostSession,
 * tarn_CloseSession on the host) wait for its end, a few milliseconds; a
 * host's close also waits for room on a full socket for its closing notices,
 * at most about 0.75 s in all. These bounds hold whatever is queued: what a
 * closing session has not sent by then is dropped (the trace says how
 * many). One
 * wait is the system's: tarn_InitTCPIP given a host name asks the system's
 * name resolver, which may wait as long as its own limits allow when no
 * name server answers; a dotted address never waits.
 */
#ifndef TARN_TARN_H
#define TARN_TARN_H

#include <stdint.h>

/* The version of this header and of the library built from it. The build
 * takes the project's version from these lines. A change of MAJOR breaks
 * callers; MINOR adds, PATCH mends. */
#define TARN_VERSION_MAJOR 0
#define TARN_VERSION_MINOR 2
#define TARN_VERSION_PATCH 0
#define TARN_VERSION_STRING "0.2.0"

#if defined(_WIN32)
#  if defined(TARN_BUILDING) || defined(TARN_STATIC)
#    define TARN_API
#  else
#    define TARN_API __declspec(dllimport)
#  endif
#  define TARN_CALL __cdecl
#else
#  define TARN_API __attribute__((visibility("default")))
#  define TARN_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ------------------------------------------------------ */

#define TARN_OK                      0u
#define TARN_ERR_NOT_INITIALIZED     1u
#define TARN_ERR_INVALID_PARAM       2u
#define TARN_ERR_OUT_OF_MEMORY       3u
#define TARN_ERR_NO_SESSION          4u
#define TARN_ERR_PLAYER_NOT_CREATED  5u
#define TARN_ERR_IN_SESSION          6u
#define TARN_ERR_ENUM_RUNNING        7u
#define TARN_ERR_ENUM_NOT_RUNNING    8u
#define TARN_ERR_JOIN_PENDING        9u
#define TARN_ERR_SESSION_NOT_FOUND   10u
#define TARN_ERR_NO_SUCH_PLAYER      11u
#define TARN_ERR_NO_MESSAGE          12u
#define TARN_ERR_NOT_HOST            13u
#define TARN_ERR_NOT_CLIENT          14u
#define TARN_ERR_WRONG_PASSWORD      15u
#define TARN_ERR_LOG_FILE            32u
#define TARN_ERR_FILTER_FILE         101u
#define TARN_ERR_TCPIP_START         256u
#define TARN_ERR_TCPIP_NOT_STARTED   512u
#define TARN_ERR_JOIN_REJECTED       768u
#define TARN_ERR_BAD_DESC_SIZE       4096u

/* ---- Records ----------------------------------------------------------- */

/* A player's name in the session. The host assigns it: the player in the
 * first entry of the host's player table is 0x10000 (TARN_FIRST_PLAYER_ID),
 * the next 0x10001, and so on up to 0x10000 + maxPlayers - 1. A PlayerId is
 * reused: a player created after another was destroyed may get the same
 * value. 0 is never a PlayerId, so a tag of 0 from tarn_GetMessage always
 * marks a system notice. */
typedef uint32_t PlayerId;

/* No player: the host has no server player, or a create request was refused. */
#define TARN_NO_PLAYER               0xFFFFFFFFu
/* The PlayerId of the player in the host's first table entry. */
#define TARN_FIRST_PLAYER_ID         0x00010000u

/* The only value that SessionDesc.size may hold. */
#define TARN_SESSION_DESC_SIZE       256u
/* SessionDesc.flags bit 3: the session requires a password. The host library
 * sets it when the hosted password is not empty; a bit that the application
 * sets itself stays set even without a password. Every other bit travels to
 * the enumerating clients unchanged and means nothing to the library. */
#define TARN_SESSION_PASSWORD_REQUIRED 0x00000008u
/* tarn_CreatePlayer flags bit 0: the new player becomes the server player,
 * the one that tarn_GetServerId reports. No other bit has a meaning. */
#define TARN_PLAYER_SERVER           0x00000001u

/* Sizes of the fixed fields, in bytes. */
#define TARN_APP_DATA_SIZE           128u
#define TARN_PASSWORD_SIZE           64u
#define TARN_GUID_SIZE               16u
#define TARN_APP_DATA2_SIZE          16u
#define TARN_PLAYER_NAME_SIZE        128u

/* Describes a session; exactly 256 bytes, every integer little-endian.
 *
 * - Hosting (tarn_HostSession): fill size (256, anything else is refused with
 *   TARN_ERR_BAD_DESC_SIZE), flags, maxPlayers, appData, password,
 *   instanceGuid, applicationGuid and appData2. The library copies the whole
 *   record; it sets currentPlayers to 0 and keeps it equal to the number of
 *   players, and sets TARN_SESSION_PASSWORD_REQUIRED when password is not
 *   empty.
 * - Enumerating (tarn_EnumSessions): only applicationGuid is read; size is
 *   not tested. The callback receives each host's record as the host sent
 *   it, with password as 64 zero bytes when the session requires one.
 * - Joining (tarn_JoinSession): fill size (256), instanceGuid (the session
 *   to join, as enumerated), applicationGuid and password. Other fields are
 *   not used.
 *
 * The password is the bytes of the field up to its first zero byte, or all
 * 64 bytes when the field holds no zero byte; a first byte of zero means no
 * password. The two 16-byte identifiers are compared byte for byte and never
 * interpreted. appData and appData2 reach the enumerating clients byte for
 * byte. */
typedef struct SessionDesc {
    uint32_t size;                                /* offset 0: 256 */
    uint32_t flags;                               /* offset 4 */
    uint32_t maxPlayers;                          /* offset 8: sizes the host's tables */
    uint32_t currentPlayers;                      /* offset 12: set by the host library */
    uint8_t  appData[TARN_APP_DATA_SIZE];         /* offset 16 */
    char     password[TARN_PASSWORD_SIZE];        /* offset 144 */
    uint8_t  instanceGuid[TARN_GUID_SIZE];        /* offset 208: one hosted session */
    uint8_t  applicationGuid[TARN_GUID_SIZE];     /* offset 224: the application */
    uint8_t  appData2[TARN_APP_DATA2_SIZE];       /* offset 240 */
} SessionDesc;

/* Describes a player.
 *
 * - name: text ended by a zero byte. The library copies all 128 bytes and
 *   reads only the text before the first zero byte, never past the field.
 * - playerData, playerDataSize: the application's player data. The library
 *   copies the playerDataSize bytes during tarn_CreatePlayer and keeps no
 *   reference to them; with playerDataSize 0, playerData is not read and may
 *   be NULL. tarn_GetPlayerName sets playerData to the library's own copy,
 *   valid until that player is destroyed or the session is closed (NULL when
 *   the player has no data).
 *
 * On a 32-bit target the record is 136 bytes: name at 0, playerData at 128,
 * playerDataSize at 132, which is also its layout inside a message. On a
 * 64-bit target the pointer is 8 bytes wide, so the record is 144 bytes
 * (playerData at 128, playerDataSize at 136); the library converts it to
 * and from the 136-byte message layout itself. */
typedef struct PlayerDesc {
    char        name[TARN_PLAYER_NAME_SIZE];
    const void* playerData;
    uint32_t    playerDataSize;
} PlayerDesc;


/* ---- Library lifecycle and settings ------------------------------------ */

/* Start-up. Clears the library's state, allocates its buffers and session
 * list, and sets both ports to 3874. Comes before every other function and,
 * after tarn_Close, again before the library is used. Called while the
 * library is initialised, it closes it first as tarn_Close does.
 * Results: TARN_OK; TARN_ERR_OUT_OF_MEMORY when the buffers cannot be
 * allocated (the library then stays uninitialised). */
TARN_API uint32_t TARN_CALL tarn_Init(void);

/* Shutdown: closes the UDP endpoints as tarn_CloseTCPIP does (closing an
 * open session first), then releases the buffers. Always leaves the library
 * uninitialised; returns the result of tarn_CloseTCPIP, so a library whose
 * endpoints were never opened returns TARN_ERR_TCPIP_NOT_STARTED (512).
 * A repeated tarn_Close releases nothing twice. */
TARN_API uint32_t TARN_CALL tarn_Close(void);

/* Opens the two UDP endpoints: the receive socket bound to the receive port
 * on every local address, and the send socket from which every datagram goes
 * to the peer's address at the send port. `server` is the host to ask for
 * sessions, as four dotted decimal numbers or a host name with at least one
 * letter; NULL keeps the address known so far; a name that resolves to
 * nothing, or "", gives no address (and still TARN_OK): an enumeration then
 * sends nothing and finds nothing, since no datagram ever goes to 0.0.0.0,
 * which would reach the local machine. A
 * host name is looked up by the system's resolver during the call, which
 * may wait on the network; a dotted address is read at once. Called again
 * while the endpoints are open it only changes the host address. Loads the
 * compression plug-in (CMPRSS??.DLL) when one is found: on Windows in the
 * current directory, on Linux beside the library itself (never in the
 * current directory).
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED; TARN_ERR_TCPIP_START (256)
 * when the endpoints cannot be opened (a later call tries again), or when
 * `server` is neither form ("1000", "127.1", "0x7f.1", "1.2.3.4.",
 * "300.1.1.1"): the host address is then none, and endpoints not yet open
 * stay closed. */
TARN_API uint32_t TARN_CALL tarn_InitTCPIP(const char* server);

/* Closes an open session, stops a running enumeration, cancels a pending
 * join, then closes both endpoints and unloads the plug-in.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED; TARN_ERR_TCPIP_NOT_STARTED. */
TARN_API uint32_t TARN_CALL tarn_CloseTCPIP(void);

/* Stores the receive port and the destination (send) port. They take effect
 * at the next tarn_InitTCPIP that opens the endpoints; open endpoints keep
 * their ports. Two processes reach each other only when each one's send
 * port is the other's receive port. Receive port 0 lets the system choose.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED. */
TARN_API uint32_t TARN_CALL tarn_SetPorts(uint16_t receivePort, uint16_t sendPort);

/* Nonzero: dynamic bind mode. When the receive port is in use, the opening
 * tries the port plus 4096, plus 8192 and so on up to 65535, and the port
 * bound becomes the receive port setting. 0: fixed bind mode (an opening
 * fails when the port is in use). Takes effect at the next opening.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED. */
TARN_API uint32_t TARN_CALL tarn_SetDynamicPortUsage(uint32_t enable);

/* Writes the receive port setting through `port`: the default or the value
 * of tarn_SetPorts before the endpoints open; after an opening in dynamic
 * mode, the port actually bound.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED; TARN_ERR_INVALID_PARAM. */
TARN_API uint32_t TARN_CALL tarn_GetRecvPort(uint32_t* port);

/* Nonzero: the host offers each application message that it sends to the
 * compression plug-in and sends it compressed when that is shorter. Read for
 * every message, so a change applies from the next one. No test: call it
 * after tarn_Init, which clears the setting. Always TARN_OK. */
TARN_API uint32_t TARN_CALL tarn_EnableServerCompression(uint32_t enable);

/* Stores the client compression setting. Clients always send plain frames;
 * the setting changes no datagram. No test; always TARN_OK. */
TARN_API uint32_t TARN_CALL tarn_EnableClientCompression(uint32_t enable);

/* Nonzero `enable`: opens (creating or emptying) the join log at `path`; a
 * log already open is closed first. While the log is on, the host writes one
 * line for every player that it creates for a remote client, each written to
 * the file as it is made. 0: closes the
 * log if one is open. No test: call it after tarn_Init.
 * Results: TARN_OK; TARN_ERR_LOG_FILE (32) when the file cannot be opened
 * (the log is then off). */
TARN_API uint32_t TARN_CALL tarn_EnableLogFile(const char* path, uint32_t enable);

/* Loads the address filter from a text file: each line "a.b.c.d/n" lists n
 * addresses (1 to 256) from a.b.c.d on, whose datagrams are then dropped
 * before any part of the library sees them; other lines are skipped, a bare
 * address "a.b.c.d" too (write "a.b.c.d/1" for one address: n counts
 * addresses, it is no prefix length). At most 1024 lines count. The table
 * replaces any earlier one at once, also during a session. Opening the
 * endpoints empties the filter, so load it after tarn_InitTCPIP. No test:
 * callable at any time.
 * Results: TARN_OK (whatever the file held); TARN_ERR_FILTER_FILE (101) when
 * `path` is no readable regular file: missing, unreadable, a directory, a
 * device or a pipe (the earlier table stays). */
TARN_API uint32_t TARN_CALL tarn_LoadIPFilterFile(const char* path);

/* ---- Finding and joining a session ------------------------------------ */

/* The application's enumeration callback: receives one session found and the
 * context value given to tarn_EnumSessions. `desc` is the library's storage:
 * read it during the call, do not write through it or keep the pointer. The
 * callback runs on the library's enumeration thread, for every known session
 * about fifty times a second, so it must return quickly; it may also run on
 * the calling thread during a tarn_EnumSessions that finds an enumeration
 * running, possibly at the same time. From the callback, on either thread,
 * tarn_StopEnumSessions, tarn_InitTCPIP, tarn_CloseTCPIP, tarn_Init,
 * tarn_Close, tarn_JoinSession and tarn_HostSession return
 * TARN_ERR_ENUM_RUNNING and change nothing: they would have to wait for the
 * end of the thread that runs the callback, or free the list being reported.
 * tarn_EnumSessions from the callback returns TARN_ERR_ENUM_RUNNING without
 * reporting again. */
typedef void (TARN_CALL *EnumSessionsCallback)(SessionDesc* desc, uint32_t context);

/* Starts asking the host address given to tarn_InitTCPIP for its sessions of
 * the application desc->applicationGuid (no other field of desc is read, size
 * is not tested). A request goes out about once a second; every answer is
 * kept in the session list (32 hosts at most, one entry per host address,
 * updated by each later answer; the host address asked always finds room, in
 * place of the latest other host), which is emptied when an enumeration
 * starts and kept when it stops. The callback is called for every session in the
 * list on every pass (about every 20 ms) until tarn_StopEnumSessions. Cancels
 * a pending join first. reserved1 and reserved2 are not used.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED; TARN_ERR_TCPIP_NOT_STARTED;
 * TARN_ERR_INVALID_PARAM (desc or callback NULL); TARN_ERR_IN_SESSION (a
 * session is hosted or joined: nothing starts); TARN_ERR_ENUM_RUNNING (an
 * enumeration runs already: its callback is called once, on the calling
 * thread, for every session known, and this call's arguments are not used);
 * TARN_ERR_OUT_OF_MEMORY (the thread cannot be started: nothing runs). */
TARN_API uint32_t TARN_CALL tarn_EnumSessions(SessionDesc* desc, uint32_t reserved1,
                                              EnumSessionsCallback callback, uint32_t context,
                                              uint32_t reserved2);

/* Stops the enumeration and returns once its thread has ended (within about
 * 20 ms). The sessions found stay in the list for tarn_JoinSession.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED; TARN_ERR_TCPIP_NOT_STARTED;
 * TARN_ERR_ENUM_NOT_RUNNING; TARN_ERR_ENUM_RUNNING (called from the
 * callback). */
TARN_API uint32_t TARN_CALL tarn_StopEnumSessions(void);

/* Joins an enumerated session; poll it. desc: size 256, instanceGuid of the
 * session (as enumerated), applicationGuid and password to present (the
 * enumeration reports a session's password as zeros: fill in your own).
 * The first call looks the session up in the session list, stops a running
 * enumeration, starts asking the host (once a second) and returns
 * TARN_ERR_JOIN_PENDING. Later calls return TARN_ERR_JOIN_PENDING until the
 * host has decided, then the result exactly once: TARN_OK (the process is now
 * the client of the session), TARN_ERR_WRONG_PASSWORD or
 * TARN_ERR_JOIN_REJECTED (another application, or the host is full). A poll
 * reads only desc->size. There is no time limit: end the wait with
 * tarn_CancelJoin.
 * Results besides those: TARN_ERR_NOT_INITIALIZED; TARN_ERR_TCPIP_NOT_STARTED;
 * TARN_ERR_INVALID_PARAM (desc NULL); TARN_ERR_BAD_DESC_SIZE (size not 256;
 * a pending join goes on); TARN_ERR_SESSION_NOT_FOUND (no session in the list
 * has that instanceGuid: nothing starts); TARN_ERR_IN_SESSION (a session is
 * already hosted or joined: close it first); TARN_ERR_ENUM_RUNNING (called
 * from the enumeration callback); TARN_ERR_OUT_OF_MEMORY (a thread cannot be
 * started: nothing is pending or joined). */
TARN_API uint32_t TARN_CALL tarn_JoinSession(SessionDesc* desc);

/* Abandons a pending join and returns once its thread has ended. A result
 * not yet collected is dropped; a join that the host had accepted is left as
 * tarn_CloseSession leaves a session. No test: always TARN_OK, also when no
 * join is pending. */
TARN_API uint32_t TARN_CALL tarn_CancelJoin(void);

/* ---- Sessions and players ---------------------------------------------- */

/* Hosts a session described by *desc, which the library copies: the copy's
 * currentPlayers starts at 0 and follows the number of players, and its
 * flags get TARN_SESSION_PASSWORD_REQUIRED when password is not empty. The
 * host keeps a player table and a client table of desc->maxPlayers entries
 * each; one client entry is reserved, so maxPlayers N admits N - 1 remote
 * machines, while the host application's players and the remote players
 * share all N player entries. Starts the host's network thread, which
 * answers the clients until tarn_CloseSession.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED; TARN_ERR_TCPIP_NOT_STARTED;
 * TARN_ERR_INVALID_PARAM (desc NULL); TARN_ERR_BAD_DESC_SIZE (size not 256);
 * TARN_ERR_IN_SESSION (a session is already open, hosted or joined: close it
 * first; nothing changes); TARN_ERR_OUT_OF_MEMORY (the tables cannot be
 * allocated or the network thread cannot start; no session is open). */
TARN_API uint32_t TARN_CALL tarn_HostSession(SessionDesc* desc);

/* Creates a player. On the host the player belongs to the host application;
 * with flags TARN_PLAYER_SERVER it becomes the server player (replacing an
 * earlier one, which stays a player). The record and its player data are
 * copied during the call. The new PlayerId is written through outId; the
 * lowest free table entry is used, so a destroyed player's PlayerId comes
 * back. No TARN_MSG_PLAYER_CREATED notice is queued for the host
 * application's own players.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED; TARN_ERR_TCPIP_NOT_STARTED;
 * TARN_ERR_INVALID_PARAM (outId or desc NULL, or playerDataSize not 0 with
 * playerData NULL); TARN_ERR_NO_SESSION; TARN_ERR_PLAYER_NOT_CREATED (the
 * table is full or the data cannot be copied; *outId is not written). */
/* On a client: asks the host for the client's player (flags has no meaning
 * there) and waits for the answer. The request goes out at once, so a host
 * that answers ends the wait within its round trip; unanswered, it goes out
 * again about once a second, five times in all, and the call ends at most
 * about 5 s after it began. Asked again, the host gives the same player.
 * TARN_ERR_PLAYER_NOT_CREATED when the host refused, did not answer within
 * those 5 s (the session goes on, and a later call asks again), or the
 * session was lost; *outId then holds the last player created, or 0.
 * TARN_ERR_INVALID_PARAM also for player data of more than 65359 bytes, which
 * one datagram cannot carry. */
TARN_API uint32_t TARN_CALL tarn_CreatePlayer(PlayerId* outId, PlayerDesc* desc, uint32_t flags);

/* Destroys a player. On the host any player can be destroyed, a remote
 * client's too (that client is not told); the host application receives a
 * TARN_MSG_PLAYER_DESTROYED notice for every player destroyed, its own
 * included. Destroying the server player leaves the session without one.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED; TARN_ERR_TCPIP_NOT_STARTED;
 * TARN_ERR_NO_SESSION; TARN_ERR_NO_SUCH_PLAYER. */
/* On a client: asks the host to destroy the player and returns TARN_OK once
 * the host has answered (whether it destroyed it or refused: only the
 * client's own player can be destroyed) or after about 0.8 s without answer. */
TARN_API uint32_t TARN_CALL tarn_DestroyPlayer(PlayerId id);

/* Ends the open session. On the host: stops the network thread (messages
 * still queued for clients are not sent), sends one TARN_MSG_SESSION_CLOSED
 * notice to the client of every remote player, and frees every player;
 * afterwards the session functions return TARN_ERR_NO_SESSION and messages
 * not yet read are gone. tarn_CloseTCPIP and tarn_Close do this themselves.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED; TARN_ERR_TCPIP_NOT_STARTED;
 * TARN_ERR_NO_SESSION. */
/* On a client: tells the host that it leaves (waiting at most about 0.8 s for
 * the answer), stops the client's network thread and drops whatever was not
 * read; always TARN_OK. Queued messages go ahead of the leave only as far as
 * the socket takes them at once; the rest are dropped. */
TARN_API uint32_t TARN_CALL tarn_CloseSession(void);

/* Copies a player's PlayerDesc into *out. Its playerData then refers to the
 * library's own copy of the player data (NULL without data): valid until the
 * player is destroyed or the session closes; do not free it or write to it.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED; TARN_ERR_TCPIP_NOT_STARTED;
 * TARN_ERR_NO_SESSION (tested before out); TARN_ERR_INVALID_PARAM (out
 * NULL); TARN_ERR_NO_SUCH_PLAYER. */
/* On a client, which keeps no player table: for the client's own player (as
 * the last successful tarn_CreatePlayer gave it) the name that it was
 * created with, playerData NULL and playerDataSize 0; for any other PlayerId
 * TARN_ERR_NO_SUCH_PLAYER. */
TARN_API uint32_t TARN_CALL tarn_GetPlayerName(PlayerId id, PlayerDesc* out);

/* Writes the server player's PlayerId through out: on the host the player
 * last created with TARN_PLAYER_SERVER, or TARN_NO_PLAYER when there is none.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED; TARN_ERR_TCPIP_NOT_STARTED;
 * TARN_ERR_NO_SESSION (tested before out); TARN_ERR_INVALID_PARAM. */
/* On a client: the server PlayerId that the host named when it accepted the
 * join (TARN_NO_PLAYER when it had none then); it is the tag of the host's
 * data and is never updated. */
TARN_API uint32_t TARN_CALL tarn_GetServerId(PlayerId* out);

/* ---- Messages ---------------------------------------------------------- */

/* Types of the notices that tarn_GetMessage delivers with tag 0. Each
 * notice starts with its type and its length as two little-endian 16-bit
 * values; PLAYER_CREATED, PLAYER_DESTROYED and SERVER_SILENT carry one
 * little-endian 32-bit value at offset 4 (the PlayerId, or the seconds of
 * silence). */
#define TARN_MSG_PLAYER_CREATED      0x1050u  /* 8 bytes, host: a client's player was created */
#define TARN_MSG_PLAYER_DESTROYED    0x1051u  /* 8 bytes, host: a player was destroyed */
#define TARN_MSG_SESSION_CLOSED      0x1052u  /* 4 bytes, client: the host closed the session */
#define TARN_MSG_SERVER_SILENT       0x1053u  /* 8 bytes, client: the host fell silent */

/* The longest payload of one message, and the room tarn_GetMessage needs. */
#define TARN_MAX_PAYLOAD             65523u

/* Takes the oldest waiting message: the bytes into buffer, which must have
 * room for TARN_MAX_PAYLOAD bytes, their count into *size and the tag into
 * *tag. On the host the tag is the PlayerId of the client's player that sent
 * the data, or 0 for a notice (TARN_MSG_PLAYER_CREATED, _DESTROYED). Never
 * waits: take messages until it returns TARN_ERR_NO_MESSAGE, and wait for
 * the next in tarn_WaitForMessage or in a frame loop of your own.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED; TARN_ERR_TCPIP_NOT_STARTED;
 * TARN_ERR_NO_SESSION (tested before the pointers); TARN_ERR_INVALID_PARAM
 * (a pointer NULL); TARN_ERR_NO_MESSAGE (nothing written). */
/* On a client the tag is the server PlayerId (tarn_GetServerId) for the
 * host's data, or 0 for a notice: TARN_MSG_SESSION_CLOSED when the host
 * closed the session or stayed silent for more than 120 s (the session stays
 * open until tarn_CloseSession; create requests then fail), and
 * TARN_MSG_SERVER_SILENT after 30, 45, ... 120 s without any datagram from
 * the host. */
TARN_API uint32_t TARN_CALL tarn_GetMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag);

/* Host only: sends size bytes of data to the client of player `to`: at once
 * from the calling thread when nothing queued waits ahead of them, else
 * queued for the host's network thread, which sends what waits in order.
 * Never waits for the network. Data are copied during the call. No acknowledgement: a message that a full
 * queue or the network loses is gone.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED; TARN_ERR_TCPIP_NOT_STARTED;
 * TARN_ERR_NO_SESSION; TARN_ERR_INVALID_PARAM (data NULL, size 0 or size
 * above 65491, which one datagram cannot carry); TARN_ERR_NOT_HOST; TARN_ERR_NO_SUCH_PLAYER (no
 * such player, or a player of the host application, which has no client). */
TARN_API uint32_t TARN_CALL tarn_SendToClient(const uint8_t* data, uint32_t size, PlayerId to);

/* Client only: sends size bytes of data to the host address given to
 * tarn_InitTCPIP, at the send port: at once from the calling thread when
 * nothing queued waits ahead of them, else queued for the client's network
 * thread, which sends what waits in order. Never waits for the network.
 * Data are copied during the call.
 * No acknowledgement, as for tarn_SendToClient.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED; TARN_ERR_TCPIP_NOT_STARTED;
 * TARN_ERR_NO_SESSION; TARN_ERR_INVALID_PARAM (data NULL, size 0 or size
 * above 65491, which one datagram cannot carry); TARN_ERR_NOT_CLIENT. */
TARN_API uint32_t TARN_CALL tarn_SendToServer(const uint8_t* data, uint32_t size);

/* ---- Waiting for a message (added to the original interface) --------- */

/* The longest time-out that tarn_WaitForMessage honours: a longer one, up
 * to 0xFFFFFFFF, waits this long, so that no call holds its caller longer
 * than about 5 s. */
#define TARN_WAIT_LONGEST_MS         5000u

/* Waits until tarn_GetMessage would return a message, or timeoutMs have
 * passed, whichever comes first; it takes no message itself. It wakes for a
 * message or notice that the library queued (the notice that the session
 * ended included) and for a datagram that tarn_GetMessage would read, so a
 * host or client without a frame loop waits here instead of polling. 0 only
 * tests. Never waits longer than timeoutMs (at most TARN_WAIT_LONGEST_MS)
 * plus the system's scheduling, and holds nothing that the network thread
 * needs meanwhile.
 * Results: TARN_OK (a message waits); TARN_ERR_NOT_INITIALIZED;
 * TARN_ERR_TCPIP_NOT_STARTED; TARN_ERR_NO_SESSION; TARN_ERR_NO_MESSAGE (the
 * time-out passed first). */
TARN_API uint32_t TARN_CALL tarn_WaitForMessage(uint32_t timeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* TARN_TARN_H */
