-- Wireshark dissector for tarn frames on UDP.
--
-- Restores the body bytes whose low bits carry the check value, verifies the
-- check value (CRC-32/MPEG-2 of the body before folding), shows the frame's
-- form (plain, extended, compressed) and decodes every message of the
-- catalogue by field name. A frame or message that is cut short is marked
-- malformed; the dissector never stops on a Lua error.
--
-- Use: copy this file to the personal plug-in folder of Wireshark (Help >
-- About > Folders), or run  tshark -X lua_script:tarn.lua -r capture.pcap -V
-- Datagrams to or from the UDP port of the preference tarn.port (default
-- 3874) are tarn's. Any other UDP datagram is tarn's when it parses as a
-- frame whose check value verifies and whose message is of the catalogue,
-- so both directions between crossed ports, sent from any port, decode
-- without options; a 32-bit check value lets about one stray datagram in
-- four thousand million through.

local tarn = Proto("tarn", "tarn session layer")

local kDefaultPort = 3874
tarn.prefs.port = Pref.uint("UDP port", kDefaultPort,
  "The UDP port on which tarn frames travel (the library's receive and destination port)")

---------------------------------------------------------------------------
-- 32-bit operations on Lua 5.2 (bit32) and on Lua 5.3 and later (operators,
-- compiled at run time so that this file still loads on 5.2).
local band, bor, bxor, lshift, rshift
if bit32 ~= nil then
  band, bor, bxor, lshift, rshift = bit32.band, bit32.bor, bit32.bxor, bit32.lshift, bit32.rshift
else
  local ops = load([[
    return function(a, b) return a & b end,
           function(a, b) return a | b end,
           function(a, b) return a ~ b end,
           function(a, n) return (a << n) & 0xFFFFFFFF end,
           function(a, n) return (a & 0xFFFFFFFF) >> n end
  ]])
  band, bor, bxor, lshift, rshift = ops()
end

-- The check value: polynomial 0x04C11DB7, most significant bit first,
-- initial value 0xFFFFFFFF, no final XOR.
local crcTable = {}
for k = 0, 255 do
  local c = lshift(k, 24)
  for _ = 1, 8 do
    if band(c, 0x80000000) ~= 0 then
      c = band(bxor(lshift(c, 1), 0x04C11DB7), 0xFFFFFFFF)
    else
      c = band(lshift(c, 1), 0xFFFFFFFF)
    end
  end
  crcTable[k] = c
end

local function CheckValue(bytes)
  local crc = 0xFFFFFFFF
  for i = 0, bytes:len() - 1 do
    local index = bxor(rshift(crc, 24), bytes:get_index(i))
    crc = band(bxor(lshift(crc, 8), crcTable[index]), 0xFFFFFFFF)
  end
  return crc
end

---------------------------------------------------------------------------
-- The catalogue: type, name, and the received bytes a receiver needs before
-- it reads any field.
local kMsgHeaderSize = 4
local kFoldedBytes = 32
local kPlainHeaderLength = 4

local MSG = {
  ENUM_SESSIONS = 0x1010, SESSION_INFO = 0x1011,
  JOIN_REQUEST = 0x1020, JOIN_REPLY = 0x1021,
  CREATE_PLAYER = 0x1030, CREATE_PLAYER_REPLY = 0x1031,
  DESTROY_PLAYER = 0x1032, DESTROY_PLAYER_REPLY = 0x1033,
  LEAVE_SESSION = 0x1040, LEAVE_SESSION_REPLY = 0x1041,
  PLAYER_CREATED = 0x1050, PLAYER_DESTROYED = 0x1051,
  SESSION_CLOSED = 0x1052, SERVER_SILENT = 0x1053,
  HELLO = 0x1060, HELLO_REPLY = 0x1061,
  CHALLENGE = 0x1062, CHALLENGE_REPLY = 0x1063,
  FIND_REQUEST = 0x1064, FIND_CHALLENGE = 0x1065, FIND_ECHO = 0x1066,
  DATA = 0x1080,
}
local messageNames = {}
for name, type in pairs(MSG) do messageNames[type] = "MSG_" .. name end

local minimumLength = {
  [MSG.ENUM_SESSIONS] = 20, [MSG.SESSION_INFO] = 260,
  [MSG.JOIN_REQUEST] = 84, [MSG.JOIN_REPLY] = 12,
  [MSG.CREATE_PLAYER] = 144, [MSG.CREATE_PLAYER_REPLY] = 12,
  [MSG.DESTROY_PLAYER] = 8, [MSG.DESTROY_PLAYER_REPLY] = 8,
  [MSG.LEAVE_SESSION] = 4, [MSG.LEAVE_SESSION_REPLY] = 8,
  [MSG.PLAYER_CREATED] = 8, [MSG.PLAYER_DESTROYED] = 8,
  [MSG.SESSION_CLOSED] = 4, [MSG.SERVER_SILENT] = 8,
  [MSG.HELLO] = 24, [MSG.HELLO_REPLY] = 24,
  [MSG.CHALLENGE] = 12, [MSG.CHALLENGE_REPLY] = 12,
  [MSG.FIND_REQUEST] = 20, [MSG.FIND_CHALLENGE] = 20, [MSG.FIND_ECHO] = 28,
  [MSG.DATA] = 12,
}

local kSessionPasswordRequired = 0x8
local kNoPlayer = 0xFFFFFFFF

---------------------------------------------------------------------------
-- Fields.
local f = tarn.fields
local formNames = { [0] = "plain", [1] = "extended", [2] = "compressed" }
f.form = ProtoField.uint8("tarn.form", "Form", base.DEC, formNames)
f.headerWord = ProtoField.uint32("tarn.header_word", "Header word", base.HEX)
f.marker = ProtoField.uint32("tarn.marker", "Extended marker", base.HEX)
f.checkWord = ProtoField.uint32("tarn.check_word", "Check word", base.HEX)
f.frameFlags = ProtoField.uint8("tarn.frame_flags", "Frame flags", base.HEX)
f.flagCompressed = ProtoField.bool("tarn.frame_flags.compressed", "Compressed", 8, nil, 0x01)
f.headerLength = ProtoField.uint8("tarn.header_length", "Header length", base.DEC)
f.bodyLength = ProtoField.uint32("tarn.body_length", "Body length", base.DEC)
f.check = ProtoField.uint32("tarn.check", "Check value", base.HEX)
f.checkComputed = ProtoField.uint32("tarn.check.computed", "Computed check value", base.HEX)
f.checkStatus = ProtoField.uint8("tarn.check.status", "Check status", base.DEC,
  { [0] = "Bad", [1] = "Good", [2] = "Keyed" })
f.expandedLength = ProtoField.uint32("tarn.expanded_length", "Expanded length", base.DEC)

f.type = ProtoField.uint16("tarn.type", "Type", base.HEX, messageNames)
f.length = ProtoField.uint16("tarn.length", "Length", base.DEC)
f.applicationGuid = ProtoField.bytes("tarn.application", "Application")
f.requestPassword = ProtoField.string("tarn.join.password", "Password")
f.requestPasswordField = ProtoField.bytes("tarn.join.password_field", "Password field")
f.joinStatus = ProtoField.uint16("tarn.join.status", "Status", base.DEC,
  { [1] = "accepted", [2] = "refused" })
f.joinReason = ProtoField.uint16("tarn.join.reason", "Reason", base.DEC,
  { [0] = "none", [1] = "wrong password", [2] = "other application", [3] = "no room" })
f.serverPlayerId = ProtoField.uint32("tarn.server_player", "Server player", base.HEX)
f.sequence = ProtoField.uint32("tarn.create.sequence", "Sequence", base.DEC)
f.playerData = ProtoField.bytes("tarn.player.data", "Player data")
f.createStatus = ProtoField.uint32("tarn.create.status", "Status", base.DEC,
  { [0] = "created", [1] = "failed" })
f.playerId = ProtoField.uint32("tarn.player", "Player", base.HEX)
f.replyStatus = ProtoField.uint32("tarn.reply.status", "Status", base.DEC,
  { [0] = "done", [1] = "refused" })
f.seconds = ProtoField.uint32("tarn.silent.seconds", "Seconds", base.DEC)
f.zero = ProtoField.uint32("tarn.zero", "Zero", base.HEX)
f.helloVersion = ProtoField.uint16("tarn.hello.version", "Version", base.DEC)
f.clientNonce = ProtoField.uint64("tarn.hello.client_nonce", "Client nonce", base.HEX)
f.hostNonce = ProtoField.uint64("tarn.hello.host_nonce", "Host nonce", base.HEX)
f.challenge = ProtoField.uint64("tarn.challenge.value", "Challenge", base.HEX)
f.findNonce = ProtoField.uint64("tarn.find.client_nonce", "Client nonce", base.HEX)
f.payload = ProtoField.bytes("tarn.data.payload", "Payload")
f.payloadLength = ProtoField.uint32("tarn.data.payload_length", "Payload length", base.DEC)
f.trailing = ProtoField.bytes("tarn.trailing", "Bytes beyond the message")

-- SessionDesc, 256 bytes.
f.sessionSize = ProtoField.uint32("tarn.session.size", "Size", base.DEC)
f.sessionFlags = ProtoField.uint32("tarn.session.flags", "Flags", base.HEX)
f.sessionFlagPassword = ProtoField.bool("tarn.session.flags.password", "Password required", 32,
  nil, kSessionPasswordRequired)
f.maxPlayers = ProtoField.uint32("tarn.session.max_players", "Max players", base.DEC)
f.currentPlayers = ProtoField.uint32("tarn.session.current_players", "Current players", base.DEC)
f.appData = ProtoField.bytes("tarn.session.app_data", "App data")
f.sessionPassword = ProtoField.string("tarn.session.password", "Password")
f.sessionPasswordField = ProtoField.bytes("tarn.session.password_field", "Password field")
f.instanceGuid = ProtoField.bytes("tarn.session.instance", "Instance")
f.sessionApplication = ProtoField.bytes("tarn.session.application", "Application")
f.appData2 = ProtoField.bytes("tarn.session.app_data2", "App data 2")

-- PlayerDesc, 136 bytes.
f.playerName = ProtoField.string("tarn.player.name", "Name")
f.playerDataRef = ProtoField.uint32("tarn.player.data_ref", "Player data reference", base.HEX)
f.playerDataSize = ProtoField.uint32("tarn.player.data_size", "Player data size", base.DEC)

local e = {
  malformed = ProtoExpert.new("tarn.malformed", "Malformed tarn frame",
    expert.group.MALFORMED, expert.severity.ERROR),
  badCheck = ProtoExpert.new("tarn.check.bad", "Bad check value",
    expert.group.CHECKSUM, expert.severity.ERROR),
  ignored = ProtoExpert.new("tarn.ignored", "Receivers ignore this message",
    expert.group.PROTOCOL, expert.severity.WARN),
  unknownType = ProtoExpert.new("tarn.unknown_type", "Type outside the catalogue",
    expert.group.UNDECODED, expert.severity.WARN),
  notExpanded = ProtoExpert.new("tarn.not_expanded", "Compressed body not expanded",
    expert.group.UNDECODED, expert.severity.NOTE),
  keyedCheck = ProtoExpert.new("tarn.check.keyed", "Keyed check",
    expert.group.CHECKSUM, expert.severity.NOTE),
}
tarn.experts = { e.malformed, e.badCheck, e.ignored, e.unknownType, e.notExpanded, e.keyedCheck }

-- The pairs of peers that exchanged a hello and its answer, by the number of
-- the packet that carried the answer: from then on their frames carry the
-- keyed check, which only the two can compute.
local helloAnswered = {}
local function PeerPair(pinfo)
  local a, b = tostring(pinfo.src), tostring(pinfo.dst)
  if a > b then a, b = b, a end
  return a .. " " .. b
end
function tarn.init() helloAnswered = {} end
local function KeyedBetween(pinfo)
  local answered = helloAnswered[PeerPair(pinfo)]
  return answered ~= nil and answered < pinfo.number
end

---------------------------------------------------------------------------
-- Field helpers.

-- The text of a zero-ended field of the given width, never read past it.
local function FieldText(range)
  local width = range:len()
  local n = 0
  while n < width and range:range(n, 1):uint() ~= 0 do n = n + 1 end
  if n == 0 then return "" end
  return range:range(0, n):raw()
end

local function AddText(tree, field, range)
  return tree:add(field, range, FieldText(range))
end

local function AddU32(tree, field, tvb, offset)
  return tree:add_le(field, tvb(offset, 4))
end

-- A PlayerId; 0xFFFFFFFF stands for no player.
local function AddPlayerId(tree, field, tvb, offset)
  local item = AddU32(tree, field, tvb, offset)
  if tvb(offset, 4):le_uint() == kNoPlayer then item:append_text(" (none)") end
  return item
end

local function AddSessionDesc(tree, tvb, offset)
  local desc = tree:add(tvb(offset, 256), "SessionDesc")
  AddU32(desc, f.sessionSize, tvb, offset)
  local flags = AddU32(desc, f.sessionFlags, tvb, offset + 4)
  flags:add_le(f.sessionFlagPassword, tvb(offset + 4, 4))
  AddU32(desc, f.maxPlayers, tvb, offset + 8)
  AddU32(desc, f.currentPlayers, tvb, offset + 12)
  desc:add(f.appData, tvb(offset + 16, 128))
  -- The password as it travels: a host that requires one sends 64 zero bytes.
  local password = tvb(offset + 144, 64)
  AddText(desc, f.sessionPassword, password)
  desc:add(f.sessionPasswordField, password)
  desc:add(f.instanceGuid, tvb(offset + 208, 16))
  desc:add(f.sessionApplication, tvb(offset + 224, 16))
  desc:add(f.appData2, tvb(offset + 240, 16))
end

local function AddPlayerDesc(tree, tvb, offset)
  local desc = tree:add(tvb(offset, 136), "PlayerDesc")
  AddText(desc, f.playerName, tvb(offset, 128))
  AddU32(desc, f.playerDataRef, tvb, offset + 128):append_text(" (not significant on the wire)")
  AddU32(desc, f.playerDataSize, tvb, offset + 132)
  return tvb(offset + 132, 4):le_uint()
end

---------------------------------------------------------------------------
-- Messages. Each decoder gets a message whose received length is at least
-- the type's minimum, and returns the length the message claims to use (the
-- bytes beyond it are shown as trailing).

local decoders = {}

decoders[MSG.ENUM_SESSIONS] = function(tree, tvb)
  tree:add(f.applicationGuid, tvb(4, 16))
  return 20
end

decoders[MSG.SESSION_INFO] = function(tree, tvb)
  AddSessionDesc(tree, tvb, 4)
  return 260
end

decoders[MSG.JOIN_REQUEST] = function(tree, tvb)
  tree:add(f.applicationGuid, tvb(4, 16))
  AddText(tree, f.requestPassword, tvb(20, 64))
  tree:add(f.requestPasswordField, tvb(20, 64))
  return 84
end

decoders[MSG.JOIN_REPLY] = function(tree, tvb)
  tree:add_le(f.joinStatus, tvb(4, 2))
  tree:add_le(f.joinReason, tvb(6, 2))
  AddPlayerId(tree, f.serverPlayerId, tvb, 8)
  return 12
end

decoders[MSG.CREATE_PLAYER] = function(tree, tvb, pinfo)
  AddU32(tree, f.sequence, tvb, 4)
  local dataSize = AddPlayerDesc(tree, tvb, 8)
  local available = tvb:len() - 144
  if dataSize > available then
    -- The host takes the player data by playerDataSize; without all of them
    -- it ignores the request.
    if available > 0 then tree:add(f.playerData, tvb(144, available)) end
    tree:add_proto_expert_info(e.ignored,
      string.format("Player data cut short: %d of %d bytes", available, dataSize))
    return tvb:len()
  end
  if dataSize > 0 then tree:add(f.playerData, tvb(144, dataSize)) end
  return 144 + dataSize
end

decoders[MSG.CREATE_PLAYER_REPLY] = function(tree, tvb)
  AddU32(tree, f.createStatus, tvb, 4)
  AddPlayerId(tree, f.playerId, tvb, 8)
  return 12
end

local function PlayerIdOnly(tree, tvb)
  AddPlayerId(tree, f.playerId, tvb, 4)
  return 8
end
decoders[MSG.DESTROY_PLAYER] = PlayerIdOnly
decoders[MSG.PLAYER_CREATED] = PlayerIdOnly
decoders[MSG.PLAYER_DESTROYED] = PlayerIdOnly

local function StatusOnly(tree, tvb)
  AddU32(tree, f.replyStatus, tvb, 4)
  return 8
end
decoders[MSG.DESTROY_PLAYER_REPLY] = StatusOnly
decoders[MSG.LEAVE_SESSION_REPLY] = StatusOnly

local function HeaderOnly() return 4 end
decoders[MSG.LEAVE_SESSION] = HeaderOnly
decoders[MSG.SESSION_CLOSED] = HeaderOnly

decoders[MSG.SERVER_SILENT] = function(tree, tvb)
  AddU32(tree, f.seconds, tvb, 4)
  return 8
end

-- The hello between two tarn peers and its answer: one layout, the host's
-- nonce zero in the asking hello and filled in by the client's hello that
-- proves it once the host has proven itself. The two nonces make the key of
-- the keyed check that the peers' frames carry from then on.
local function Hello(tree, tvb)
  tree:add_le(f.helloVersion, tvb(4, 2))
  tree:add_le(f.clientNonce, tvb(8, 8))
  tree:add_le(f.hostNonce, tvb(16, 8))
  return 24
end
decoders[MSG.HELLO] = Hello
decoders[MSG.HELLO_REPLY] = Hello

-- The host's challenge to a proven client's address that speaks plain
-- again, and its owner's echo of the value.
local function Challenge(tree, tvb)
  tree:add_le(f.challenge, tvb(4, 8))
  return 12
end
decoders[MSG.CHALLENGE] = Challenge
decoders[MSG.CHALLENGE_REPLY] = Challenge

-- A tarn client's find beside its enumeration: the request (its value
-- zero, room for the challenge) with the client's nonce, the host's
-- challenge to the asking address with that nonce copied back, and the echo
-- with the application sought, which the host answers with the session's
-- information outside the budget strangers' enumerations share.
local function Find(tree, tvb)
  tree:add_le(f.challenge, tvb(4, 8))
  tree:add_le(f.findNonce, tvb(12, 8))
  return 20
end
decoders[MSG.FIND_REQUEST] = Find
decoders[MSG.FIND_CHALLENGE] = Find
decoders[MSG.FIND_ECHO] = function(tree, tvb)
  tree:add_le(f.challenge, tvb(4, 8))
  tree:add(f.applicationGuid, tvb(12, 16))
  return 28
end

decoders[MSG.DATA] = function(tree, tvb)
  local length = tvb(2, 2):le_uint()
  if length < 12 or length > tvb:len() then
    tree:add_proto_expert_info(e.ignored,
      string.format("Length %d outside 12 to %d (the bytes received)", length, tvb:len()))
    return tvb:len()
  end
  local n = length - 12
  AddU32(tree, f.zero, tvb, 4)
  tree:add(f.payloadLength, tvb(8, n), n)
  if n > 0 then tree:add(f.payload, tvb(8, n)) end
  AddU32(tree, f.zero, tvb, 8 + n)
  return length
end

-- Messages whose receivers compare the length field with a fixed value.
local exactLength = { [MSG.SESSION_INFO] = 260, [MSG.JOIN_REPLY] = 12 }

local function DissectMessage(tvb, pinfo, tree)
  local received = tvb:len()
  local msg = tree:add(tvb(), "Message")
  if received < kMsgHeaderSize then
    msg:add_proto_expert_info(e.malformed,
      string.format("Message of %d bytes has no whole header", received))
    return "message too short"
  end
  local type = tvb(0, 2):le_uint()
  msg:add_le(f.type, tvb(0, 2))
  msg:add_le(f.length, tvb(2, 2))
  local name = messageNames[type]
  if name == nil then
    msg:set_text(string.format("Message: type 0x%04x", type))
    msg:add_proto_expert_info(e.unknownType, string.format("Type 0x%04x", type))
    return string.format("type 0x%04x", type)
  end
  msg:set_text("Message: " .. name)
  local minimum = minimumLength[type]
  if received < minimum then
    msg:add_proto_expert_info(e.malformed,
      string.format("%s cut short: %d of %d bytes", name, received, minimum))
    return name .. " (too short)"
  end
  local length = tvb(2, 2):le_uint()
  if exactLength[type] ~= nil and length ~= exactLength[type] then
    msg:add_proto_expert_info(e.ignored,
      string.format("Length %d is not %d", length, exactLength[type]))
  end
  if type == MSG.HELLO_REPLY and helloAnswered[PeerPair(pinfo)] == nil then
    helloAnswered[PeerPair(pinfo)] = pinfo.number
  end
  local used = decoders[type](msg, tvb, pinfo)
  if used < received then msg:add(f.trailing, tvb(used)) end
  return name
end

---------------------------------------------------------------------------
-- Frames.

-- Restores the body of bodyLength bytes at offset: the received check value
-- from the low bits of the first 32 bytes, their own low bits from the
-- stored word. Returns the restored bytes and the received check value.
local function RestoreBody(tvb, offset, bodyLength, storedWord)
  local bytes = tvb:bytes(offset, bodyLength)
  if bodyLength < kFoldedBytes then return bytes, storedWord end
  local received = 0
  for i = 0, kFoldedBytes - 1 do
    local x = bytes:get_index(i)
    received = bor(received, lshift(band(x, 1), i))
    bytes:set_index(i, bor(band(x, 0xFE), band(rshift(storedWord, i), 1)))
  end
  return bytes, band(received, 0xFFFFFFFF)
end

-- The shipped plug-in's raw deflate form; another plug-in's form stays
-- unexpanded.
local function Expand(body)
  local ok, expanded = pcall(function() return body:range():uncompress("Expanded message") end)
  if ok then return expanded end
  return nil
end

-- Whether an extended frame is compressed, as the receiver decides: it
-- honours the flag only behind a header longer than 4 bytes, and with a
-- header shorter than 9 bytes, byte 8 lies in the (restored) body.
local function CompressedFlag(tvb, headerLength, bytes)
  if headerLength <= kPlainHeaderLength then return false end
  local flags = headerLength > 8 and tvb(8, 1):uint() or bytes:get_index(8 - headerLength)
  return band(flags, 1) ~= 0
end

local function DissectFrame(tvb, pinfo, tree)
  local n = tvb:len()
  local root = tree:add(tarn, tvb())
  if n < kPlainHeaderLength then
    root:add_proto_expert_info(e.malformed, string.format("Datagram of %d bytes", n))
    return "datagram too short"
  end
  local plain = tvb(0, 4):le_uint() ~= 0
  local headerLength = kPlainHeaderLength
  local storedWord
  if plain then
    root:add(f.form, tvb(0, 4), 0)
    storedWord = tvb(0, 4):le_uint()
    root:add_le(f.headerWord, tvb(0, 4))
  else
    if n < 10 then
      root:add(f.form, tvb(0, 4), 1)
      root:add_proto_expert_info(e.malformed,
        string.format("Extended frame of %d bytes has no whole header", n))
      return "extended header too short"
    end
    headerLength = tvb(9, 1):uint()
    storedWord = tvb(4, 4):le_uint()
  end
  if n <= headerLength then
    root:add_proto_expert_info(e.malformed,
      string.format("No body byte: datagram of %d bytes, header length %d", n, headerLength))
    return "no body"
  end

  local bodyLength = n - headerLength
  local bytes, received = RestoreBody(tvb, headerLength, bodyLength, storedWord)
  local body = bytes:tvb("Restored body")
  local compressed = false
  if not plain then
    compressed = CompressedFlag(tvb, headerLength, bytes)
    root:add(f.form, tvb(0, 4), compressed and 2 or 1)
    root:add_le(f.marker, tvb(0, 4))
    root:add_le(f.checkWord, tvb(4, 4))
    local flagItem = root:add(f.frameFlags, tvb(8, 1))
    flagItem:add(f.flagCompressed, tvb(8, 1))
    root:add(f.headerLength, tvb(9, 1))
  end
  root:add(f.bodyLength, tvb(headerLength), bodyLength)

  local computed = CheckValue(bytes)
  local checkRange = bodyLength >= kFoldedBytes and tvb(headerLength, kFoldedBytes)
    or (plain and tvb(0, 4) or tvb(4, 4))
  root:add(f.check, checkRange, received)
  root:add(f.checkComputed, checkRange, computed)
  local info = ""
  if computed == received then
    root:add(f.checkStatus, checkRange, 1)
  elseif KeyedBetween(pinfo) then
    local status = root:add(f.checkStatus, checkRange, 2)
    status:add_proto_expert_info(e.keyedCheck, "keyed check (not verifiable without the key)")
    info = " [keyed check]"
  else
    local status = root:add(f.checkStatus, checkRange, 0)
    status:add_proto_expert_info(e.badCheck, string.format(
      "Bad check value: received 0x%08x, computed 0x%08x; receivers drop this frame",
      received, computed))
    info = " [bad check value]"
  end

  if compressed then
    local expanded = Expand(body)
    if expanded == nil then
      root:add_proto_expert_info(e.notExpanded,
        "The body is not in the shipped plug-in's form (raw deflate)")
      return "compressed, " .. bodyLength .. " bytes" .. info
    end
    root:add(f.expandedLength, tvb(headerLength), expanded:len())
    return DissectMessage(expanded, pinfo, root) .. " (compressed)" .. info
  end
  return DissectMessage(body, pinfo, root) .. info
end

function tarn.dissector(tvb, pinfo, tree)
  pinfo.cols.protocol = "tarn"
  -- Every read above checks its length first; this guard turns anything
  -- missed into a malformed mark instead of a Lua error.
  local ok, info = pcall(DissectFrame, tvb, pinfo, tree)
  if not ok then
    tree:add_proto_expert_info(e.malformed, "Malformed tarn frame: " .. tostring(info))
    info = "malformed"
  end
  pinfo.cols.info = info
  return tvb:len()
end

-- The type of an uncompressed body at offset as it will be restored: the
-- low bits of its first two bytes come from the stored word.
local function RestoredType(tvb, offset, bodyLength, storedWord)
  local low, high = tvb(offset, 1):uint(), tvb(offset + 1, 1):uint()
  if bodyLength >= kFoldedBytes then
    low = bor(band(low, 0xFE), band(storedWord, 1))
    high = bor(band(high, 0xFE), band(rshift(storedWord, 1), 1))
  end
  return bor(low, lshift(high, 8))
end

-- Whether a datagram on another port is a tarn frame: the frame's header
-- holds, its check value verifies, and its message (expanded when it is
-- compressed) has a type of the catalogue. Reads nothing beyond the datagram.
-- The type is looked at before the check value is computed, so that other
-- protocols' datagrams never pay for a check value over their whole length.
local function LooksLikeFrame(tvb)
  local n = tvb:len()
  if n <= kPlainHeaderLength then return false end
  local plain = tvb(0, 4):le_uint() ~= 0
  local headerLength = kPlainHeaderLength
  local storedWord = tvb(0, 4):le_uint()
  if not plain then
    if n < 10 then return false end
    headerLength = tvb(9, 1):uint()
    if n <= headerLength then return false end
    storedWord = tvb(4, 4):le_uint()
  end
  local bodyLength = n - headerLength
  local bytes, received = RestoreBody(tvb, headerLength, bodyLength, storedWord)
  local compressed = not plain and CompressedFlag(tvb, headerLength, bytes)
  if not compressed and (bodyLength < kMsgHeaderSize or
      messageNames[RestoredType(tvb, headerLength, bodyLength, storedWord)] == nil) then
    return false
  end
  if CheckValue(bytes) ~= received then return false end
  local body = bytes:tvb("Restored body")
  if compressed then
    body = Expand(body)
    if body == nil then return false end
  end
  return body:len() >= kMsgHeaderSize and messageNames[body(0, 2):le_uint()] ~= nil
end

local function Heuristic(tvb, pinfo, tree)
  local ok, frame = pcall(LooksLikeFrame, tvb)
  if not ok or not frame then return false end
  tarn.dissector(tvb, pinfo, tree)
  return true
end
tarn:register_heuristic("udp", Heuristic)

local udpPorts = DissectorTable.get("udp.port")
local registeredPort = tarn.prefs.port
udpPorts:add(registeredPort, tarn)

function tarn.prefs_changed()
  if registeredPort ~= tarn.prefs.port then
    udpPorts:remove(registeredPort, tarn)
    registeredPort = tarn.prefs.port
    udpPorts:add(registeredPort, tarn)
  end
end
