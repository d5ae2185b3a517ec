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

/* ---- Sessions and players ---------------------------------------------- */

/* ---- Messages ---------------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* TARN_TARN_H */
