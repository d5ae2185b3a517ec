// The EnumThread and its passes.
#include "discovery/enum_thread.h"

#include <cstring>

#include "diagnostics/trace.h"
#include "discovery/session_list.h"
#include "protocol/guid.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "protocol/message_read.h"
#include "state/library_state.h"
#include "tarn/tarn.h"
#include "transport/endpoints.h"
#include "transport/frames.h"
#include "transport/frame_drain.h"

namespace tarn {

namespace {

void EnumThreadMain() {
  const TracedThread traced("enum");
  EnumBlock& e = State().enumeration;
  SendEnumRequest();
  uint32_t passCounter = 0;
  while (!StopRequested(e.enumThread)) {
    EnumReceiveAndCount(passCounter);
    WaitForNextPass(e.enumThread, kEnumPassSleepMs);
    ReportSessions(e, true);
  }
}

}  // namespace

void SendEnumRequest() {
  LibraryState& s = State();
  uint8_t* out = s.buffers.receiveBuffer;
  const uint32_t length = BuildEnumSessions(out, s.buffers.receiveBufferSize, s.enumeration.enumGuid);
  if (length == 0) return;
  SendPlainFrame(out, static_cast<int32_t>(length), s.frame.serverIp.load(std::memory_order_acquire));
}

void OnSessionInfo(const uint8_t* msg, uint32_t received, uint32_t sender) {
  TakenMessage taken;
  if (!TakeMessage(Receiver::EnumThread, msg, received, &taken)) return;
  if (taken.header.type != MSG_SESSION_INFO) return;
  SessionDesc desc;
  if (!ReadSessionInfo(taken, &desc)) return;
  EnumBlock& e = State().enumeration;
  if (!GuidsEqual(desc.applicationGuid, e.enumGuid)) return;
  StoreSession(e, desc, sender);
}

void EnumReceiveAndCount(uint32_t& passCounter) {
  LibraryState& s = State();
  DrainReceivedFrames(s.buffers.receiveBuffer, s.buffers.receiveBufferSize, OnSessionInfo);
  passCounter += 1;
  if (passCounter > kEnumRequestEvery) {
    passCounter = 0;
    SendEnumRequest();
  }
}

uint32_t StartEnumThread() {
  EnumBlock& e = State().enumeration;
  ClearSessionList(e);
  return StartNetworkThread(e.enumThread, EnumThreadMain);
}

void StopEnumThread() {
  StopNetworkThread(State().enumeration.enumThread);
}

}  // namespace tarn
