/* tarn channels: reliable and ordered messages above tarn.
 *
 * A library of its own that calls only the functions of tarn/tarn.h. Each
 * message it sends is one ordinary tarn message that starts with a channel
 * header; a peer that does not use channels sees it as application data.
 * Both ends of a session use channels, or neither does.
 *
 * It has no thread of its own: the application drives it with
 * tarnch_Update, once per frame or after each wait, and receives through
 * tarnch_Receive instead of tarn_GetMessage. Every function is called from
 * one application thread at a time, returns a 32-bit result code
 * (TARNCH_OK, 0, on success) and never lets an exception out. A result that
 * tarn itself gave (TARN_ERR_NO_SESSION, for instance) is passed on
 * unchanged, and so is TARN_ERR_OUT_OF_MEMORY when memory runs out; the
 * library's own results lie apart from tarn's, from 0x2000.
 * See docs/channels.md for what each delivery kind guarantees.
 */
#ifndef TARN_CHANNELS_H
#define TARN_CHANNELS_H

#include <stdint.h>

#include "tarn/tarn.h"

#if defined(_WIN32)
#  if defined(TARNCH_BUILDING) || defined(TARNCH_STATIC)
#    define TARNCH_API
#  else
#    define TARNCH_API __declspec(dllimport)
#  endif
#  define TARNCH_CALL __cdecl
#else
#  define TARNCH_API __attribute__((visibility("default")))
#  define TARNCH_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ------------------------------------------------------ */

#define TARNCH_OK                    0u
#define TARNCH_ERR_NOT_OPEN          0x2001u  /* tarnch_Open was not called */
#define TARNCH_ERR_INVALID_PARAM     0x2002u  /* a pointer NULL, a channel or kind out of range */
#define TARNCH_ERR_TOO_LONG          0x2003u  /* above TARNCH_MAX_MESSAGE */
#define TARNCH_ERR_QUEUE_FULL        0x2004u  /* the peer's send queue has no room: nothing sent */
#define TARNCH_ERR_NO_MESSAGE        0x2005u  /* nothing to receive */
#define TARNCH_ERR_BUFFER_TOO_SMALL  0x2006u  /* the message stays; out->size says what it needs */
#define TARNCH_ERR_NO_SUCH_PEER      0x2007u  /* no channel state for that peer */

/* ---- Roles, channels and delivery kinds -------------------------------- */

#define TARNCH_ROLE_HOST             1u
#define TARNCH_ROLE_CLIENT           2u

/* On a client the one peer, the host, is named by this value. */
#define TARNCH_HOST_PEER             0u

/* Channels 0 to TARNCH_CHANNELS - 1 per peer; ordering is per channel and
 * per kind, so a loss on one never holds back another. */
#define TARNCH_CHANNELS              8u

#define TARNCH_UNRELIABLE            0u  /* may be lost; arrives at most once */
#define TARNCH_UNRELIABLE_SEQUENCED  1u  /* may be lost; an older one after a newer is dropped */
#define TARNCH_RELIABLE              2u  /* arrives exactly once, in any order */
#define TARNCH_RELIABLE_ORDERED      3u  /* arrives exactly once, in the order sent */

/* The longest unreliable message; one longer than the piece size goes as
 * pieces and is handed up only whole. */
#define TARNCH_MAX_MESSAGE           65477u
/* The longest reliable message (1 MiB): one longer than the piece size
 * (tarnch_SetPieceSize, 1200 bytes unless set) goes as pieces, each
 * acknowledged and sent again on its own, and is handed up whole. */
#define TARNCH_MAX_RELIABLE_MESSAGE  1048576u
#define TARNCH_DEFAULT_PIECE_SIZE    1200u
#define TARNCH_MIN_PIECE_SIZE        512u
#define TARNCH_MAX_PIECE_SIZE        65469u

/* What tarnch_Receive gave. */
#define TARNCH_RECEIVED_MESSAGE      1u  /* a channel message */
#define TARNCH_RECEIVED_PLAIN        2u  /* application data without the channel header */
#define TARNCH_RECEIVED_NOTICE       3u  /* one of tarn's notices (tag 0), unchanged */

typedef struct TarnchReceived {
    uint32_t what;     /* TARNCH_RECEIVED_... */
    PlayerId peer;     /* host: the client's PlayerId; client: TARNCH_HOST_PEER; notice: 0 */
    uint32_t channel;  /* channel messages only */
    uint32_t kind;     /* channel messages only: TARNCH_UNRELIABLE ... */
    uint32_t size;     /* bytes written, or needed with TARNCH_ERR_BUFFER_TOO_SMALL */
} TarnchReceived;

/* Figures of one peer. Set size to sizeof(TarnchStats) before the call; a
 * size from before unreliableDropped was appended gets the fields it holds. */
typedef struct TarnchStats {
    uint32_t size;
    uint32_t srttMs;             /* smoothed round trip; 0 before the first sample */
    uint32_t rttVarMs;           /* its variation */
    uint32_t rtoMs;              /* the resend time-out now, back-off included */
    double   lossPercent;        /* packets declared lost, of those acknowledged or lost */
    uint32_t messagesInFlight;   /* reliable messages queued or sent, not yet acknowledged */
    uint32_t bytesInFlight;      /* their bytes */
    uint64_t resends;            /* reliable messages (or pieces) sent again */
    uint64_t packetsSent;
    uint64_t packetsReceived;
    uint64_t messagesSent;
    uint64_t messagesReceived;   /* channel messages handed up */
    uint64_t bytesSent;          /* message bytes, first sends and resends */
    uint64_t bytesReceived;      /* message bytes handed up */
    uint64_t dropped;            /* received and dropped: malformed, stale or beyond a limit */
    uint64_t unreliableDropped;  /* unreliable messages dropped unsent: no room in the window at the next update */
    uint32_t congestionWindow;   /* bytes of packets that may be unacknowledged now */
} TarnchStats;

/* Starts the channel layer for a session that tarn already hosts
 * (TARNCH_ROLE_HOST) or has joined (TARNCH_ROLE_CLIENT). Any earlier channel
 * state is freed first.
 * Results: TARNCH_OK; TARNCH_ERR_INVALID_PARAM (another role). */
TARNCH_API uint32_t TARNCH_CALL tarnch_Open(uint32_t role);

/* Frees every peer's channel state; what was not acknowledged is dropped.
 * Always TARNCH_OK. */
TARNCH_API uint32_t TARNCH_CALL tarnch_Close(void);

/* The most message bytes in one packet of a split message, for the
 * messages sent from now on to every peer; tarnch_Open sets it to
 * TARNCH_DEFAULT_PIECE_SIZE. A small value keeps each datagram within a
 * path's smallest MTU. Results: TARNCH_OK; TARNCH_ERR_NOT_OPEN;
 * TARNCH_ERR_INVALID_PARAM (outside TARNCH_MIN_PIECE_SIZE to
 * TARNCH_MAX_PIECE_SIZE). */
TARNCH_API uint32_t TARNCH_CALL tarnch_SetPieceSize(uint32_t bytes);

/* Queues size bytes on a channel with a delivery kind; they leave at the
 * next tarnch_Update, which packs the messages queued since the last one
 * several to a tarn message, within the peer's congestion window (reliable
 * ones first; an unreliable message that finds no room is dropped and
 * counted). The first message to a peer leaves at once. Data are copied.
 * peer: on the host the client's PlayerId, on a client TARNCH_HOST_PEER. A
 * reliable message stays queued until the peer acknowledges it, and
 * tarnch_Update sends it again as needed. A message longer than the piece
 * size goes as pieces; an unreliable one is handed up only whole.
 * Results: TARNCH_OK; TARNCH_ERR_NOT_OPEN; TARNCH_ERR_INVALID_PARAM (data
 * NULL with size above 0, channel or kind out of range); TARNCH_ERR_TOO_LONG
 * (above TARNCH_MAX_RELIABLE_MESSAGE, or TARNCH_MAX_MESSAGE when unreliable);
 * TARNCH_ERR_QUEUE_FULL (the peer's queue of unacknowledged messages has no
 * room for it: nothing is sent; try again after later updates); the result
 * of tarn_SendToClient / tarn_SendToServer when tarn refuses the first
 * message to a peer (TARN_ERR_NO_SUCH_PLAYER, TARN_ERR_NO_SESSION, ...):
 * no state is made for that peer. */
TARNCH_API uint32_t TARNCH_CALL tarnch_Send(PlayerId peer, uint32_t channel, uint32_t kind,
                                            const uint8_t* data, uint32_t size);

/* The drive: takes what tarn has received, sends what was queued, what is
 * due again and the acknowledgements that found no message to ride on. Call
 * it at least once per frame and after each batch of tarnch_Send; resends
 * are never later than the next call.
 * Results: TARNCH_OK; TARNCH_ERR_NOT_OPEN; a result of tarn_GetMessage other
 * than TARN_ERR_NO_MESSAGE. */
TARNCH_API uint32_t TARNCH_CALL tarnch_Update(void);

/* Writes through ms how long tarnch_Update can wait before it has something
 * to send (a queued message, a resend or an acknowledgement owed to any
 * peer): 0 when that is now, TARNCH_NOTHING_DUE when nothing waits. An application that
 * sleeps until a message arrives sleeps no longer than this before its next
 * tarnch_Update. Results: TARNCH_OK; TARNCH_ERR_NOT_OPEN;
 * TARNCH_ERR_INVALID_PARAM (ms NULL). */
#define TARNCH_NOTHING_DUE           0xFFFFFFFFu
TARNCH_API uint32_t TARNCH_CALL tarnch_GetTimeUntilDue(uint32_t* ms);

/* Takes the oldest of what arrived, in arrival order: a channel message,
 * plain data or a notice (a PLAYER_DESTROYED or SESSION_CLOSED notice ends
 * that peer's channel state). The bytes go into buffer; capacity
 * TARN_MAX_PAYLOAD is enough for all but reliable messages longer than it
 * (TARNCH_MAX_RELIABLE_MESSAGE is always enough). Takes tarn's messages first when
 * nothing waits.
 * Results: TARNCH_OK; TARNCH_ERR_NOT_OPEN; TARNCH_ERR_INVALID_PARAM (out or
 * buffer NULL); TARNCH_ERR_NO_MESSAGE; TARNCH_ERR_BUFFER_TOO_SMALL. */
TARNCH_API uint32_t TARNCH_CALL tarnch_Receive(uint8_t* buffer, uint32_t capacity,
                                               TarnchReceived* out);

/* Copies the figures of one peer into *out.
 * Results: TARNCH_OK; TARNCH_ERR_NOT_OPEN; TARNCH_ERR_INVALID_PARAM (out
 * NULL, or out->size smaller than sizeof(TarnchStats));
 * TARNCH_ERR_NO_SUCH_PEER. */
TARNCH_API uint32_t TARNCH_CALL tarnch_GetStats(PlayerId peer, TarnchStats* out);

#ifdef __cplusplus
}
#endif

#endif /* TARN_CHANNELS_H */
