// The client's three requests to the host (create a player, destroy a
// player, leave) as one table of their messages, ending replies, cadences
// and give-up rules, and the steps that every request takes: posted by the
// application thread, serviced once per request pass on the ClientThread,
// ended by the host's reply or given up.
#pragma once

#include <cstdint>

#include "protocol/message_catalogue.h"
#include "state/client_block.h"

namespace tarn {

enum class RequestKind : uint8_t { Create, Destroy, Leave };
// The number of kinds above: the table has exactly one row for each.
inline constexpr uint32_t kRequestKinds = 3;

// The counter value with which every request starts, so that it goes out on
// its first pass.
inline constexpr uint32_t kResendAtOnce = 65536;

struct RequestRule {
  // The row's key: RuleOf finds a kind's row by it, whatever the order.
  RequestKind kind;
  PendingRequest ClientBlock::*request;
  // Builds the request's message from the block's fields into out; its
  // length, 0 when it does not fit.
  uint32_t (*build)(uint8_t* out, uint32_t room, const ClientBlock& c);
  // The message type of the host's reply that ends the request.
  uint16_t endingReply;
  // Reads that reply into the block's answer fields, before the request
  // ends, and gives the status the request ends with; false when the reply
  // does not hold what it reads (it is then ignored).
  bool (*takeReply)(const TakenMessage& reply, ClientBlock& c, uint32_t* status);
  // The request goes out on a pass whose counter is above this.
  uint32_t resendAbove;
  // Passes after which an unanswered request is given up, as the host's
  // refusal would end it. The loss of the session ends it at once.
  uint32_t giveUpPasses;
};

// The row of kind; the table holds its rows in the order in which a pass
// services them.
const RequestRule& RuleOf(RequestKind kind);
inline PendingRequest& RequestOf(ClientBlock& c, RequestKind kind) { return c.*RuleOf(kind).request; }

// Application thread: starts the request of kind, whose own fields (the
// create's sequence and record, the destroy's player) are written already,
// and wakes the ClientThread. Without a wait, for a driver that runs the
// passes itself.
void PostRequest(RequestKind kind);
// Application thread: PostRequest, then waits until the request has ended;
// its status.
uint32_t RunRequest(RequestKind kind);

// Whether r waits for the ClientThread; acquire, so that the request's own
// fields written before its flag are seen.
inline bool Pending(const PendingRequest& r) { return r.pending.load(std::memory_order_acquire) != 0; }

// ClientThread.
bool AnyRequestPending(const ClientBlock& c);
// One request pass: each pending request in the order of the table is
// ended at once when the session is lost, else sent when its counter says
// so, and given up when its passes are spent.
void ServicePendingRequests();
// A message from the host that TakeMessage took: when it is the ending
// reply of a request that is pending, that request ends as its row's
// takeReply says. Any other message, a reply while no request of its kind
// is pending, and one that takeReply cannot read change nothing.
void EndRequestOnReply(const TakenMessage& reply);
// Ends the request with status and hands it back to the application thread.
void EndRequest(PendingRequest& r, uint32_t status);

}  // namespace tarn
