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

/* ---- Sessions and players ---------------------------------------------- */

/* ---- Messages ---------------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* TARN_TARN_H */
