// A test fixture that opens the library's endpoints and hosts sessions, with
// helpers to build client requests, capture the host's frames and read
// hostIncoming. The library's state is process-wide: one fixture at a time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_send.h"
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "platform/byte_order.h"
#include "platform/socket.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "state/library_state.h"
#include "support/test_peer.h"
#include "tarn/tarn.h"
#include "transport/transport_state.h"

namespace tarn::test {

inline const uint8_t kAppGuid[16] = {0xA1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
inline const uint8_t kOtherGuid[16] = {0xB2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Copies text into a fixed field, without a zero byte when it fills it.
inline void CopyText(char* field, size_t room, const char* text) {
  std::memset(field, 0, room);
  std::memcpy(field, text, std::min(std::strlen(text), room));
}

inline SessionDesc MakeSessionDesc(uint32_t maxPlayers, const char* password = "",
                                   uint32_t flags = 0) {
  SessionDesc desc{};
  desc.size = TARN_SESSION_DESC_SIZE;
  desc.flags = flags;
  desc.maxPlayers = maxPlayers;
  desc.currentPlayers = 7;
  CopyText(desc.password, sizeof desc.password, password);
  std::memcpy(desc.applicationGuid, kAppGuid, 16);
  for (int i = 0; i < 16; ++i) desc.instanceGuid[i] = static_cast<uint8_t>(0x40 + i);
  desc.appData[0] = 0x5A;
  desc.appData2[15] = 0xA5;
  return desc;
}

inline PlayerDesc MakePlayerDesc(const char* name, const void* data = nullptr,
                                 uint32_t size = 0) {
  PlayerDesc desc{};
  CopyText(desc.name, sizeof desc.name, name);
  desc.playerData = data;
  desc.playerDataSize = size;
  return desc;
}

// Client requests as a client builds them.
inline Bytes EnumRequest(const uint8_t* guid = kAppGuid) {
  Bytes m(kEnumSessionsLength);
  m.resize(BuildEnumSessions(m.data(), static_cast<uint32_t>(m.size()), guid));
  return m;
}
inline Bytes JoinRequest(const char* password = "", const uint8_t* guid = kAppGuid) {
  char text[64];
  CopyText(text, sizeof text, password);
  uint8_t field[64];
  std::memcpy(field, text, sizeof field);
  Bytes m(kJoinRequestLength);
  m.resize(BuildJoinRequest(m.data(), static_cast<uint32_t>(m.size()), guid, field));
  return m;
}
inline Bytes CreateRequest(const char* name, const Bytes& data = {}, uint32_t sequence = 1) {
  PlayerDesc desc = MakePlayerDesc(name, data.empty() ? nullptr : data.data(),
                                   static_cast<uint32_t>(data.size()));
  Bytes m(kCreatePlayerFixedLength + data.size());
  m.resize(BuildCreatePlayer(m.data(), static_cast<uint32_t>(m.size()), sequence, desc));
  return m;
}
inline Bytes DestroyRequest(PlayerId id) {
  Bytes m(kDestroyPlayerLength);
  m.resize(BuildDestroyPlayer(m.data(), static_cast<uint32_t>(m.size()), id));
  return m;
}
inline Bytes LeaveRequest() {
  Bytes m(kLeaveSessionLength);
  m.resize(BuildLeaveSession(m.data(), static_cast<uint32_t>(m.size())));
  return m;
}
inline Bytes DataMessage(const Bytes& payload) {
  Bytes m(payload.size() + kDataOverhead);
  m.resize(BuildData(m.data(), static_cast<uint32_t>(m.size()), payload.data(),
                     static_cast<uint32_t>(payload.size())));
  return m;
}

inline Bytes HelloMessage(uint64_t clientNonce, uint64_t hostNonce = 0) {
  Bytes m(kHelloLength);
  m.resize(BuildHello(m.data(), static_cast<uint32_t>(m.size()), clientNonce, hostNonce));
  return m;
}
inline Bytes ChallengeEcho(uint64_t value) {
  Bytes m(kChallengeReplyLength);
  BuildChallenge(m.data(), kChallengeReplyLength, MSG_CHALLENGE_REPLY, value);
  return m;
}
inline uint16_t TypeOf(const Bytes& m) { return m.size() >= 2 ? LoadU16(m.data()) : 0; }
inline uint32_t U32At(const Bytes& m, size_t offset) {
  return m.size() >= offset + 4 ? LoadU32(m.data() + offset) : 0xDEADBEEFu;
}
inline uint16_t U16At(const Bytes& m, size_t offset) {
  return m.size() >= offset + 2 ? LoadU16(m.data() + offset) : 0xDEADu;
}

// The host's frames while the sink is installed.
struct SentFrame {
  uint32_t address;
  Bytes bytes;
};

class FrameCapture {
 public:
  static void Sink(const uint8_t* bytes, uint32_t length, uint32_t address) {
    std::lock_guard<std::mutex> hold(lock());
    frames().push_back({address, Bytes(bytes, bytes + length)});
  }
  static std::vector<SentFrame> Take() {
    std::lock_guard<std::mutex> hold(lock());
    std::vector<SentFrame> taken;
    taken.swap(frames());
    return taken;
  }

 private:
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<SentFrame>& frames() {
    static std::vector<SentFrame> f;
    return f;
  }
};

struct Incoming {
  Bytes bytes;
  uint32_t tag;
};

// Opens the endpoints on a receive port of the system's choice, sending to a
// port held by a first test peer on 127.0.0.2, so that more peers on
// 127.0.0.X can bind the same port.
class HostedSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(firstPeer.IsOpen());
    ASSERT_EQ(tarn_Init(), TARN_OK);
    ASSERT_EQ(tarn_SetPorts(0, firstPeer.Port()), TARN_OK);
    ASSERT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
    ASSERT_EQ(GetLocalPort(transportState.receiveSocket, &hostPort), 0u);
  }
  void TearDown() override {
    tarn_Close();
    SetHostFrameSinkForTesting(nullptr);
    FrameCapture::Take();
  }

  // Hosts with every host frame captured instead of sent.
  void HostCaptured(uint32_t maxPlayers, const char* password = "", uint32_t flags = 0) {
    SetHostFrameSinkForTesting(&FrameCapture::Sink);
    FrameCapture::Take();  // what an earlier session sent as it closed
    SessionDesc desc = MakeSessionDesc(maxPlayers, password, flags);
    ASSERT_EQ(tarn_HostSession(&desc), TARN_OK);
  }

  // Hosts with every host frame sent to the wire.
  void HostOnWire(uint32_t maxPlayers) {
    SessionDesc desc = MakeSessionDesc(maxPlayers);
    ASSERT_EQ(tarn_HostSession(&desc), TARN_OK);
  }

  // Runs one received message through the ServerThread's dispatch, as the
  // thread does, and returns the frames it sent.
  std::vector<SentFrame> Deliver(const Bytes& m, uint32_t sender) {
    HandleHostMessage(m.data(), static_cast<uint32_t>(m.size()), sender);
    return FrameCapture::Take();
  }

  // The single answer to one message; an empty message when none or more.
  Bytes Answer(const Bytes& m, uint32_t sender) {
    std::vector<SentFrame> sent = Deliver(m, sender);
    if (sent.size() != 1) return {};
    EXPECT_EQ(sent[0].address, sender);
    return sent[0].bytes;
  }

  // Joins and creates a player for the address; returns its PlayerId.
  PlayerId JoinWithPlayer(uint32_t address, const char* name = "remote",
                          const char* password = "") {
    Bytes reply = Answer(JoinRequest(password), address);
    EXPECT_EQ(U16At(reply, 4), kJoinAccepted);
    reply = Answer(CreateRequest(name), address);
    EXPECT_EQ(U32At(reply, 4), kRequestDone);
    return U32At(reply, 8);
  }

  std::vector<Incoming> DrainIncoming() {
    std::vector<Incoming> all;
    std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
    uint32_t size = 0;
    uint32_t tag = 0;
    while (tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
      all.push_back({Bytes(buffer.begin(), buffer.begin() + size), tag});
    }
    return all;
  }

  // A copy of the address's ClientRecord; all zero when it has none.
  ClientRecord Client(uint32_t address) {
    std::lock_guard<std::mutex> hold(State().host.lock);
    const ClientRecord* client = FindClient(address);
    return client != nullptr ? *client : ClientRecord{};
  }

  TestPeer firstPeer{2};
  uint16_t hostPort = 0;
};

}  // namespace tarn::test
