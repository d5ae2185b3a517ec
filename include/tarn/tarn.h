/* tarn: a session layer for games over UDP/IPv4.
 *
 * The whole public interface. Plain C, usable from C and C++. Every function
 * is called from one application thread at a time, returns a 32-bit result
 * code (TARN_OK, 0, on success) and never lets an exception out.
 */
#ifndef TARN_TARN_H
#define TARN_TARN_H

#include <stdint.h>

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
 * sessions, as a dotted IPv4 address or a host name; NULL keeps the address
 * known so far; text that resolves to nothing gives no address (and still
 * TARN_OK). Called again while the endpoints are open it only changes the
 * host address. Loads the compression plug-in when one is found.
 * Results: TARN_OK; TARN_ERR_NOT_INITIALIZED; TARN_ERR_TCPIP_START (256)
 * when the endpoints cannot be opened (a later call tries again). */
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
 * line for every player that it creates for a remote client. 0: closes the
 * log if one is open. No test: call it after tarn_Init.
 * Results: TARN_OK; TARN_ERR_LOG_FILE (32) when the file cannot be opened
 * (the log is then off). */
TARN_API uint32_t TARN_CALL tarn_EnableLogFile(const char* path, uint32_t enable);

/* ---- Finding and joining a session ------------------------------------ */

/* The application's enumeration callback: receives one session found and the
 * context value given to tarn_EnumSessions. `desc` is the library's storage:
 * read it during the call, do not write through it or keep the pointer. The
 * callback runs on the library's enumeration thread, for every known session
 * about fifty times a second, so it must return quickly; it may also run on
 * the calling thread during a tarn_EnumSessions that finds an enumeration
 * running, possibly at the same time. From the callback, tarn_StopEnumSessions,
 * tarn_InitTCPIP, tarn_CloseTCPIP, tarn_Init, tarn_Close, tarn_JoinSession
 * and tarn_HostSession return TARN_ERR_ENUM_RUNNING and change nothing: they
 * would have to wait for the end of the thread that runs the callback. */
typedef void (TARN_CALL *EnumSessionsCallback)(SessionDesc* desc, uint32_t context);

/* Starts asking the host address given to tarn_InitTCPIP for its sessions of
 * the application desc->applicationGuid (no other field of desc is read, size
 * is not tested). A request goes out about once a second; every answer is
 * kept in the session list (32 hosts at most, one entry per host address,
 * updated by each later answer), which is emptied when an enumeration starts
 * and kept when it stops. The callback is called for every session in the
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

/* ---- Messages ---------------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* TARN_TARN_H */
