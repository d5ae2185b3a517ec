// The Wireshark dissector (tools/wireshark/tarn.lua) against frames that the
// library and the test peer made: every message of the catalogue, a bad check
// value, a compressed frame and frames cut short. The frames go into a
// capture file, tshark decodes it with the dissector, and each packet's
// decoded fields are compared with what was sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/process.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "protocol/records.h"
#include "platform/byte_order.h"
#include "support/library_endpoints.h"
#include "support/test_peer.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Turns lists of datagrams into a capture file, has tshark decode it with the Lua dissector, and
// looks for expected lines in the printed trees. Each test fills a vector of Packet and ends in
// CheckDecoding, which pairs the n-th packet with the n-th decoded tree. Frames come from the
// library through a real socket or from the test peer's builders, but the addresses and ports in
// the capture come from the Packet alone. The order of packets can matter, since a dissector may
// judge a frame by what it saw earlier in the same capture.
constexpr uint16_t kDissectorPort = 3874;

// One datagram of the capture and the lines its decoding must show. A line
// ending in '*' matches every decoded line that begins with the rest.
struct Packet {
  const char* what;
  Bytes datagram;
  // All of these must appear, in any order, and further decoded lines do no harm. An empty list
  // demands that no tarn tree appears when neither port is kDissectorPort; with that port it only
  // demands a decoding without a Lua error.
  std::vector<std::string> lines;
  // From the first address and port to the second.
  uint8_t from = 1;
  uint16_t fromPort = kDissectorPort;
  uint8_t to = 2;
  uint16_t toPort = kDissectorPort;
};

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  // Two digits and the terminating null that snprintf writes.
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

std::string Hex32(uint32_t v) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

// Expected lines and the catalogue coverage check both build their text here, so the two can be
// compared as plain strings.
std::string TypeLine(uint16_t type) {
  char text[64];
  std::snprintf(text, sizeof text, "Type: %s (0x%04x)", MessageName(type), type);
  return text;
}

// A capture of IPv4 packets (link type 228), each one UDP datagram between
// the packet's loopback addresses and ports.
void WriteCapture(const fs::path& path, const std::vector<Packet>& packets) {
  std::ofstream out(path, std::ios::binary);
  auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  // The pcap file header: magic, version 2.4, two zero fields, the longest packet length and the
  // link type. The fields go out in the host's byte order, and a reader learns that order from the
  // magic, so put32 and put16 swap nothing.
  put32(0xA1B2C3D4);
  put16(2);
  put16(4);
  put32(0);
  put32(0);
  put32(65535);
  put32(228);
  uint32_t second = 0;
  for (const Packet& p : packets) {
    // The UDP length counts its own 8-byte header and the IP length adds 20 more: a 16-byte
    // datagram gives 24 and 44.
    const size_t udpLength = 8 + p.datagram.size();
    const size_t ipLength = 20 + udpLength;
    Bytes packet(ipLength, 0);
    // IP version 4 with a header of five 32-bit words, which is the 20 bytes used throughout.
    // Below, 64 is the time to live and 17 the protocol number of UDP.
    packet[0] = 0x45;
    packet[2] = static_cast<uint8_t>(ipLength >> 8);
    packet[3] = static_cast<uint8_t>(ipLength);
    packet[8] = 64;
    packet[9] = 17;
    const uint8_t addresses[8] = {127, 0, 0, p.from, 127, 0, 0, p.to};
    std::memcpy(&packet[12], addresses, 8);
    // The header checksum is the complement of the ones' complement sum of ten big-endian words.
    // It is taken after the other header fields are filled in and while bytes 10 and 11 are still
    // zero. Carries are folded back in: 0x1FFFE becomes 0xFFFF.
    uint32_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum += (packet[i] << 8) | packet[i + 1];
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    packet[10] = static_cast<uint8_t>(~sum >> 8);
    packet[11] = static_cast<uint8_t>(~sum);
    uint8_t* udp = &packet[20];
    // Ports and length are big-endian: 3874 goes out as 0x0F 0x22. The UDP checksum in bytes 6 and
    // 7 stays zero, which over IPv4 means that none was computed.
    udp[0] = static_cast<uint8_t>(p.fromPort >> 8);
    udp[1] = static_cast<uint8_t>(p.fromPort);
    udp[2] = static_cast<uint8_t>(p.toPort >> 8);
    udp[3] = static_cast<uint8_t>(p.toPort);
    udp[4] = static_cast<uint8_t>(udpLength >> 8);
    udp[5] = static_cast<uint8_t>(udpLength);
    // Empty datagrams do occur, as the zero-length prefixes of a frame; data() may then be null,
    // which memcpy must not be given.
    if (!p.datagram.empty()) std::memcpy(udp + 8, p.datagram.data(), p.datagram.size());
    // The record header: packets lie one second apart, starting at second 1, and the equal
    // captured and original lengths say that nothing was cut off.
    put32(++second);
    put32(0);
    put32(static_cast<uint32_t>(packet.size()));
    put32(static_cast<uint32_t>(packet.size()));
    out.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
  }
}

// The trimmed lines of each packet's tarn tree in tshark's verbose output.
std::vector<std::vector<std::string>> DecodedTrees(const std::string& output) {
  std::vector<std::vector<std::string>> trees;
  std::istringstream in(output);
  std::string line;
  bool inTree = false;
  while (std::getline(in, line)) {
    if (line.rfind("Frame ", 0) == 0) {
      // A packet gets its entry before it is known whether it has a tarn tree, so that indexes
      // stay in step with the packets written; one without such a tree keeps an empty list.
      trees.emplace_back();
      inTree = false;
      continue;
    }
    // From this heading on, lines are collected until the next packet starts, whatever their
    // indentation.
    if (line.rfind("tarn session layer", 0) == 0) inTree = true;
    if (!inTree || trees.empty()) continue;
    // Only leading spaces go. A trailing one stays, so an empty password must be expected as
    // "Password: " with its final space.
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos) trees.back().push_back(line.substr(first));
  }
  return trees;
}

bool Shows(const std::vector<std::string>& tree, const std::string& expected) {
  // "Payload: 68*" accepts any line starting with "Payload: 68"; without the star the whole line
  // must be equal.
  const bool prefix = !expected.empty() && expected.back() == '*';
  const std::string wanted = prefix ? expected.substr(0, expected.size() - 1) : expected;
  for (const std::string& line : tree) {
    if (prefix ? line.rfind(wanted, 0) == 0 : line == wanted) return true;
  }
  return false;
}

// A file that cannot be opened reads as an empty string, which then fails the comparison of tree
// and packet counts.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Copies the message out, so that the caller can build the next one in the same buffer.
Bytes Message(const uint8_t* bytes, uint32_t length) { return Bytes(bytes, bytes + length); }

// The library's frame of body, as a peer receives it.
Bytes LibraryFrame(test::TestPeer& peer, const Bytes& body, bool extended = false,
                   bool compressed = false) {
  // The library sends to the port it was given when the endpoints were opened, which is the
  // peer's, so only the address is passed here. The compressed argument counts only together with
  // extended.
  const uint32_t sent =
      extended ? SendExtendedFrame(body.data(), static_cast<int32_t>(body.size()), peer.Address(),
                                   compressed ? 1 : 0)
               : SendPlainFrame(body.data(), static_cast<int32_t>(body.size()), peer.Address());
  EXPECT_EQ(sent, 0u);
  // The datagram is taken raw, since the dissector must see the header and the folded bits as
  // sent. If nothing arrives, the test is marked failed and goes on with an empty datagram.
  std::optional<Bytes> datagram = peer.ReceiveRaw(2000);
  EXPECT_TRUE(datagram.has_value());
  return datagram.value_or(Bytes{});
}

// Gives each test a peer, library endpoints that send to it, and a directory of its own for the
// capture and the decoded text.
class Dissector : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(TARN_TSHARK).empty()) {
      GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh installs it): "
                      "the dissector is not checked";
    }
    ASSERT_TRUE(peer_.IsOpen());
    // The peer comes first because its port, picked by the system, is the library's destination.
    endpoints_ = std::make_unique<test::LibraryEndpoints>(peer_.Port());
    ASSERT_EQ(endpoints_->OpenResult(), 0u);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and a clock reading keep runs that share the temporary directory out of each
    // other's files.
    dir_ = fs::temp_directory_path() /
           ("tarn-dissector-" + std::string(info->name()) + "-" + std::to_string(RealClockMs()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, so the endpoints may be null and dir_
    // empty. The error code keeps a failed removal from throwing.
    endpoints_.reset();
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // Writes the packets, decodes them with the dissector and checks each; a
  // packet that lists no line must not be taken for tarn's at all.
  void CheckDecoding(const std::vector<Packet>& packets) {
    WriteCapture(dir_ / "frames.pcap", packets);
    tool::ChildProcess child;
    // -n turns name resolution off, so the output does not depend on the machine's name tables; -V
    // prints the full trees that DecodedTrees reads.
    const std::vector<std::string> args = {
        TARN_TSHARK, "-n", "-X", std::string("lua_script:") + TARN_DISSECTOR,
        "-r", (dir_ / "frames.pcap").string(), "-V"};
    ASSERT_TRUE(tool::SpawnProcess(args, (dir_ / "decoded.txt").string(), &child));
    int exitCode = -1;
    if (!tool::WaitProcess(child, 60000, &exitCode)) {
      // The child is ended before FAIL returns, so it does not outlive the test and keep using the
      // directory.
      tool::KillProcess(child);
      FAIL() << "tshark did not finish within 60 s";
    }
    const std::string output = ReadFile(dir_ / "decoded.txt");
    ASSERT_EQ(exitCode, 0) << output;
    // Looked for in the text as well as through the exit code, because a script error in one
    // packet need not make tshark fail.
    EXPECT_EQ(output.find("Lua Error"), std::string::npos) << output;
    const auto trees = DecodedTrees(output);
    // This has to stop the function on a mismatch: the loop below indexes trees by packet number.
    ASSERT_EQ(trees.size(), packets.size()) << output;
    for (size_t i = 0; i < packets.size(); ++i) {
      std::string shown;
      for (const std::string& line : trees[i]) shown += "  " + line + "\n";
      // A packet on kDissectorPort is left out of this check, as a tree is acceptable there even
      // when no line is listed.
      if (packets[i].lines.empty() && packets[i].fromPort != kDissectorPort &&
          packets[i].toPort != kDissectorPort) {
        EXPECT_TRUE(trees[i].empty()) << "packet " << i + 1 << " (" << packets[i].what
                                      << ") is taken for tarn's:\n" << shown;
      }
      for (const std::string& line : packets[i].lines) {
        EXPECT_TRUE(Shows(trees[i], line))
            << "packet " << i + 1 << " (" << packets[i].what << ") does not show \"" << line
            << "\"; it shows:\n" << shown;
      }
    }
  }

  // Declared before endpoints_, so it is destroyed after them.
  test::TestPeer peer_{2};
  std::unique_ptr<test::LibraryEndpoints> endpoints_;
  fs::path dir_;
};

TEST_F(Dissector, DecodesEveryMessageOfTheCatalogueAsSent) {
  uint8_t buffer[1024];
  const uint8_t application[16] = {0x74, 0x61, 0x72, 0x6E, 0x2D, 0x61, 0x70, 0x70,
                                   0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  const std::string app = Hex(application, 16);
  std::vector<Packet> packets;
  // The builder call in the argument list has filled buffer before the body runs, and the message
  // is copied out before the next call overwrites it. The type is read back from the built bytes
  // and the check value comes from the test's own CRC, so the expectations for both do not rest on
  // the library's frame code. The assertion leaves only this lambda; the test then goes on with
  // the next message.
  auto add = [&](const char* what, uint32_t length, std::vector<std::string> lines) {
    ASSERT_NE(length, 0u) << what;
    const Bytes message = Message(buffer, length);
    lines.push_back(TypeLine(LoadU16(buffer)));
    lines.push_back("Length: " + std::to_string(length));
    lines.push_back("Check status: Good (1)");
    lines.push_back("Check value: " + Hex32(test::ReferenceCheckValue(message.data(), length)));
    packets.push_back({what, LibraryFrame(peer_, message), std::move(lines)});
  };

  add("enum sessions", BuildEnumSessions(buffer, sizeof buffer, application),
      {"Application: " + app});

  SessionDesc hosted{};
  hosted.size = kSessionDescSize;
  hosted.maxPlayers = 8;
  hosted.currentPlayers = 3;
  std::memcpy(hosted.password, "open sesame", 11);
  std::memcpy(hosted.applicationGuid, application, 16);
  for (uint8_t i = 0; i < 16; ++i) {
    // Instance bytes run from A0 to AF and appData2 from 00 to 0F, so a field read at the wrong
    // offset shows different digits.
    hosted.instanceGuid[i] = static_cast<uint8_t>(0xA0 + i);
    hosted.appData2[i] = i;
  }
  add("session info, password shown as it travels", BuildSessionInfo(buffer, sizeof buffer, hosted),
      {"Size: 256", "Flags: 0x00000000", "Max players: 8", "Current players: 3",
       "Password: open sesame", "Instance: " + Hex(hosted.instanceGuid, 16),
       "Application: " + app, "App data 2: " + Hex(hosted.appData2, 16)});
  // hosted.password still holds its text, so the zeros expected here show that the builder leaves
  // it out once the flag is set.
  hosted.flags = kSessionPasswordRequired;
  add("session info, password withheld", BuildSessionInfo(buffer, sizeof buffer, hosted),
      {"Flags: 0x00000008", "Password: ", "Password field: 00000000*",
       ".... .... .... .... .... .... .... 1... = Password required: True"});

  uint8_t password[64] = {};
  std::memcpy(password, "secret", 6);
  add("join request", BuildJoinRequest(buffer, sizeof buffer, application, password),
      {"Application: " + app, "Password: secret", "Password field: 736563726574000000*"});
  add("join reply", BuildJoinReply(buffer, sizeof buffer, 2, 1, 0x10003),
      {"Status: refused (2)", "Reason: wrong password (1)", "Server player: 0x00010003"});

  PlayerDesc player{};
  std::memcpy(player.name, "Ada", 3);
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  // The field points to non-const bytes, hence the cast.
  player.playerData = const_cast<uint8_t*>(data);
  player.playerDataSize = sizeof data;
  add("create player", BuildCreatePlayer(buffer, sizeof buffer, 7, player),
      {"Sequence: 7", "Name: Ada", "Player data size: 5", "Player data: 0102030405"});
  add("create player reply", BuildCreatePlayerReply(buffer, sizeof buffer, 0, 0x10001),
      {"Status: created (0)", "Player: 0x00010001"});
  add("destroy player", BuildDestroyPlayer(buffer, sizeof buffer, 0x10002),
      {"Player: 0x00010002"});
  add("destroy player reply", BuildDestroyPlayerReply(buffer, sizeof buffer, 1),
      {"Status: refused (1)"});
  add("leave session", BuildLeaveSession(buffer, sizeof buffer), {});
  add("leave session reply", BuildLeaveSessionReply(buffer, sizeof buffer, 0), {"Status: done (0)"});
  add("player created", BuildPlayerCreated(buffer, sizeof buffer, 0x10004), {"Player: 0x00010004"});
  add("player destroyed", BuildPlayerDestroyed(buffer, sizeof buffer, 0xFFFFFFFF),
      {"Player: 0xffffffff (none)"});
  add("session closed", BuildSessionClosed(buffer, sizeof buffer), {});
  add("server silent", BuildServerSilent(buffer, sizeof buffer, 12), {"Seconds: 12"});
  // No host nonce is passed, and the field is expected to read as zero; the proving hello below is
  // the same message with both nonces.
  add("hello", BuildHello(buffer, sizeof buffer, 0x0123456789ABCDEFull),
      {"Version: 1", "Client nonce: 0x0123456789abcdef", "Host nonce: 0x0000000000000000"});
  add("proving hello", BuildHello(buffer, sizeof buffer, 0x0123456789ABCDEFull, 0xFEDCBA9876543210ull),
      {"Version: 1", "Client nonce: 0x0123456789abcdef", "Host nonce: 0xfedcba9876543210"});
  add("hello reply", BuildHelloReply(buffer, sizeof buffer, 0x0123456789ABCDEFull, 0xFEDCBA9876543210ull),
      {"Version: 1", "Client nonce: 0x0123456789abcdef", "Host nonce: 0xfedcba9876543210"});
  add("challenge", BuildChallenge(buffer, sizeof buffer, MSG_CHALLENGE, 0x0123456789ABCDEFull),
      {"Challenge: 0x0123456789abcdef"});
  add("challenge reply", BuildChallenge(buffer, sizeof buffer, MSG_CHALLENGE_REPLY, 0xFEDCBA9876543210ull),
      {"Challenge: 0xfedcba9876543210"});
  add("find request", BuildFind(buffer, sizeof buffer, MSG_FIND_REQUEST, 0, 0xFEDCBA9876543210ull),
      {"Challenge: 0x0000000000000000", "Client nonce: 0xfedcba9876543210"});
  add("find challenge",
      BuildFind(buffer, sizeof buffer, MSG_FIND_CHALLENGE, 0x0123456789ABCDEFull, 0xFEDCBA9876543210ull),
      {"Challenge: 0x0123456789abcdef", "Client nonce: 0xfedcba9876543210"});
  add("find echo", BuildFindEcho(buffer, sizeof buffer, 0x0123456789ABCDEFull, application),
      {"Challenge: 0x0123456789abcdef", "Application: " + app});
  const uint8_t payload[] = "hello, tarn";
  // The length 11 leaves out the literal's terminating null.
  add("data", BuildData(buffer, sizeof buffer, payload, 11),
      {"Payload length: 11", "Payload: " + Hex(payload, 11), "Zero: 0x00000000"});

  // Every type of the catalogue is among them.
  uint32_t count = 0;
  // A type added to the catalogue without an add call above fails here by name. The coverage is
  // judged by the expected lines, before tshark runs.
  const MessageKind* catalogue = MessageCatalogue(&count);
  for (uint32_t i = 0; i < count; ++i) {
    bool covered = false;
    for (const Packet& p : packets) covered = covered || Shows(p.lines, TypeLine(catalogue[i].type));
    EXPECT_TRUE(covered) << catalogue[i].name << " is not in the capture";
  }
  CheckDecoding(packets);
}

TEST_F(Dissector, ShowsTheFormsABadCheckValueAndTruncation) {
  uint8_t buffer[1024];
  std::vector<Packet> packets;

  const uint8_t text[] = "the same words again and again and again and again and again";
  uint8_t payload[300];
  // Repeats the text without its terminating null. The repetition gives the compressor something
  // to shorten, which the size comparison below relies on.
  for (size_t i = 0; i < sizeof payload; ++i) payload[i] = text[i % (sizeof text - 1)];
  // 300 payload bytes make a message of 312, long enough for the folded form, so the dissector has
  // to restore the low bits before it can check or show the payload.
  const Bytes data = Message(buffer, BuildData(buffer, sizeof buffer, payload, sizeof payload));

  // The library's plain frame of a long body, and the peer's extended one.
  packets.push_back({"plain", LibraryFrame(peer_, data),
                     {"Form: plain (0)", "Body length: 312", "Check status: Good (1)",
                      "Payload length: 300", "Payload: " + Hex(payload, 8) + "*"}});
  packets.push_back({"extended", test::BuildExtendedFrame(data, false),
                     {"Form: extended (1)", "Header length: 10", "Check status: Good (1)",
                      "Check value: " + Hex32(test::ReferenceCheckValue(data.data(), data.size())),
                      "Payload length: 300"}});

  // The shipped plug-in's form, sent by the library in an extended frame.
  LibraryHandle plugin = OpenLibrary(TARN_SHIPPED_PLUGIN);
  ASSERT_NE(plugin, nullptr);
  auto compress = reinterpret_cast<CompressEntry>(FindLibrarySymbol(plugin, "compress_buffer"));
  ASSERT_NE(compress, nullptr);
  uint8_t packed[1024];
  // The result is a count of bits, rounded up to whole bytes below: 801 bits would take 101 bytes.
  const int32_t bits = compress(data.data(), static_cast<uint32_t>(data.size()), packed, sizeof packed);
  // The packed bytes lie in the test's own array, so the plug-in can go now, before an assertion
  // on the result could leave the test with it still loaded.
  CloseLibrary(plugin);
  ASSERT_GT(bits, 0);
  const Bytes compressed(packed, packed + (bits + 7) / 8);
  ASSERT_LT(compressed.size(), data.size());
  // The body length and check belong to the packed bytes, while the expanded length, type and
  // payload length show that the dissector unpacked them.
  packets.push_back({"compressed", LibraryFrame(peer_, compressed, true, true),
                     {"Form: compressed (2)", ".... ...1 = Compressed: True",
                      "Body length: " + std::to_string(compressed.size()),
                      "Check status: Good (1)", "Expanded length: 312",
                      TypeLine(MSG_DATA), "Payload length: 300"}});

  // One bit flipped in the body of the library's frame.
  Bytes damaged = LibraryFrame(peer_, Message(buffer, BuildDestroyPlayer(buffer, sizeof buffer, 0x10002)));
  // Behind the 4-byte plain header this is body byte 2, in the message's length field. The check
  // word is left as it was and no longer matches.
  damaged[6] ^= 0x01;
  packets.push_back({"bad check value", damaged,
                     {"Check status: Bad (0)", "[Expert Info (Error/Checksum): Bad check value*"}});

  const std::string malformed = "[Expert Info (Error/Malformed): *";
  // These four fail as frames: less than a 4-byte header, an extended header without a body, one
  // that ends after 6 of its 10 bytes, and one that claims 200 bytes in a datagram of 11.
  packets.push_back({"three bytes", Bytes{1, 2, 3}, {malformed}});
  packets.push_back({"extended header alone", Bytes{0, 0, 0, 0, 1, 2, 3, 4, 0, 10}, {malformed}});
  packets.push_back({"extended header cut short", Bytes{0, 0, 0, 0, 1, 2}, {malformed}});
  packets.push_back({"header length beyond the datagram", Bytes{0, 0, 0, 0, 1, 2, 3, 4, 0, 200, 9},
                     {malformed}});
  const Bytes reply = Message(buffer, BuildJoinReply(buffer, sizeof buffer, 1, 0, 0x10000));
  // The check is computed over the 8 bytes that are left, so the frame is good and the error must
  // come from the 12-byte message inside it.
  packets.push_back({"join reply cut short", test::BuildPlainFrame(Bytes(reply.begin(), reply.begin() + 8)),
                     {"Check status: Good (1)", TypeLine(MSG_JOIN_REPLY), malformed}});
  Bytes longReply = reply;
  // The added bytes are zero and the length field is set to match them, so the message agrees with
  // itself and differs only from the size expected for its type.
  longReply.resize(16);
  StoreU16(longReply.data() + 2, 16);
  packets.push_back({"join reply of another length", test::BuildPlainFrame(longReply),
                     {"[Expert Info (Warning/Protocol): Length 16 is not 12]"}});
  // The type is little-endian, so 0x99 0x19 reads as 0x1999; the next two bytes give the true
  // length, 4.
  packets.push_back({"type outside the catalogue", test::BuildPlainFrame(Bytes{0x99, 0x19, 4, 0}),
                     {"[Expert Info (Warning/Undecoded): Type 0x1999]"}});

  // Every prefix of a compressed frame and of a long plain one decodes
  // without a Lua error (CheckDecoding looks for one in the whole output).
  const Bytes compressedFrame = packets[2].datagram;
  const Bytes plainFrame = packets[0].datagram;
  for (const Bytes* frame : {&compressedFrame, &plainFrame}) {
    // Starts with the empty datagram and stops one byte short of the whole frame, which is in the
    // list already. The prefixes keep the default port, so their empty line lists do not forbid a
    // tree.
    for (size_t n = 0; n < frame->size(); ++n) {
      packets.push_back({"prefix", Bytes(frame->begin(), frame->begin() + static_cast<std::ptrdiff_t>(n)), {}});
    }
  }
  CheckDecoding(packets);
}

// A host and a client on one machine: crossed receive ports, each sending
// from a port the system picked. Both directions decode with no option; a
// datagram between the same ports whose check value fails, or that is no
// frame at all, stays plain UDP.
TEST_F(Dissector, DecodesBothDirectionsBetweenCrossedPortsSentFromAnyPort) {
  // None of the four ports is kDissectorPort, so the frames have to be recognised by their
  // content, and an empty line list below means that no tarn tree may appear.
  constexpr uint16_t kHostPort = 5000;
  constexpr uint16_t kClientPort = 5001;
  constexpr uint16_t kHostSendPort = 40123;
  constexpr uint16_t kClientSendPort = 51234;
  uint8_t buffer[1024];
  const uint8_t application[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t password[64] = {};
  std::memcpy(password, "crossed", 7);
  // Client and host messages alike are sent by the library to the one peer; their direction exists
  // only in the addresses and ports given to each Packet.
  const Bytes join = Message(buffer, BuildJoinRequest(buffer, sizeof buffer, application, password));
  const Bytes reply = Message(buffer, BuildJoinReply(buffer, sizeof buffer, 1, 0, 0x10000));
  const uint8_t payload[] = "both ways";
  const Bytes data = Message(buffer, BuildData(buffer, sizeof buffer, payload, 9));

  // client: 127.0.0.2, host: 127.0.0.1.
  std::vector<Packet> packets = {
      {"join request, client to host", LibraryFrame(peer_, join),
       {TypeLine(MSG_JOIN_REQUEST), "Password: crossed", "Check status: Good (1)"},
       2, kClientSendPort, 1, kHostPort},
      {"join reply, host to client", LibraryFrame(peer_, reply),
       {TypeLine(MSG_JOIN_REPLY), "Status: accepted (1)", "Check status: Good (1)"},
       1, kHostSendPort, 2, kClientPort},
      {"data, extended, host to client", LibraryFrame(peer_, data, true),
       {TypeLine(MSG_DATA), "Form: extended (1)", "Payload length: 9"},
       1, kHostSendPort, 2, kClientPort},
  };
  Bytes damaged = packets[0].datagram;
  // The join request is long enough to be folded, so byte 10 is body byte 6 and its low bit
  // carries bit 6 of the check. The flip changes the check received and leaves the restored body
  // as it was.
  damaged[10] ^= 0x01;
  packets.push_back({"a bad check value", damaged, {}, 2, kClientSendPort, 1, kHostPort});
  // Nine bytes are enough for a plain header and a body, so the length alone does not rule this
  // datagram out.
  packets.push_back({"no frame at all", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'u', 'd', 'p'}, {},
                     1, kHostSendPort, 2, kClientPort});
  CheckDecoding(packets);
}

// After a hello's answer between two peers their frames carry the keyed
// check: the dissector marks it as such, between those two only, and still
// decodes the message.
TEST_F(Dissector, MarksKeyedFramesBetweenPeersThatExchangedAHello) {
  uint8_t buffer[1024];
  const uint8_t payload[3] = {7, 8, 9};
  const Bytes data = Message(buffer, BuildData(buffer, sizeof buffer, payload, 3));
  // Any check but the plain one: the key is the peers' alone.
  const uint32_t plainCheck = test::ReferenceCheckValue(data.data(), data.size());
  // The XOR with a nonzero value makes sure that the check differs from the plain one. The body is
  // shorter than 32 bytes, so the value stands in the header word unfolded.
  const Bytes keyed = test::BuildPlainFrameWithCheck(data, plainCheck ^ 0x5A5A5A5Au);
  const Bytes answer = Message(buffer, BuildHelloReply(buffer, sizeof buffer, 1, 2));
  const std::string bad = "Check status: Bad (0)";
  const std::string marked = "Check status: Keyed (2)";
  const std::string note = "[Expert Info (Note/Checksum): keyed check (not verifiable without the key)]";
  std::vector<Packet> packets;
  // The same bytes are used in four packets, so only their place in the capture and their
  // addresses can change the verdict. This one must come before the hello's answer, or it would no
  // longer be expected to be bad.
  packets.push_back({"before any hello", keyed, {bad}});
  packets.push_back(
      {"the hello's answer", test::BuildPlainFrame(answer), {"Check status: Good (1)"}, 2, kDissectorPort, 1});
  packets.push_back({"keyed, one way", keyed, {marked, note, "Payload length: 3"}});
  packets.push_back({"keyed, the other way", keyed, {marked, "Payload length: 3"}, 2, kDissectorPort, 1});
  packets.push_back({"another pair", keyed, {bad}, 1, kDissectorPort, 3});
  // A matching plain check is still reported as good after the hello, so the keyed mark must not
  // simply replace the check for this pair.
  packets.push_back(
      {"a plain frame between the two", test::BuildPlainFrame(data), {"Check status: Good (1)"}});
  CheckDecoding(packets);
}

}  // namespace
}  // namespace tarn
