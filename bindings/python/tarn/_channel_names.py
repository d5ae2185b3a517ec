# The names and layouts of tarn/channels.h, written by
# bindings/names/write_names.cpp. Do not edit: `cmake --build <build>
# --target binding_names` writes it again, and the test
# binding.NamesAreTheLibrarysOwn fails when it differs.

import enum

# What tarn.channels exports from here: written out, so that type checkers see it.
__all__ = [
    "Result",
    "Role",
    "Kind",
    "Received",
    "HOST_PEER",
    "CHANNELS",
    "MAX_MESSAGE",
    "MAX_RELIABLE_MESSAGE",
    "DEFAULT_PIECE_SIZE",
    "MIN_PIECE_SIZE",
    "MAX_PIECE_SIZE",
    "NOTHING_DUE",
]


class Result(enum.IntEnum):
    """The result codes of tarn/channels.h, without "TARNCH_"."""

    OK = 0x0000
    ERR_NOT_OPEN = 0x2001
    ERR_INVALID_PARAM = 0x2002
    ERR_TOO_LONG = 0x2003
    ERR_QUEUE_FULL = 0x2004
    ERR_NO_MESSAGE = 0x2005
    ERR_BUFFER_TOO_SMALL = 0x2006
    ERR_NO_SUCH_PEER = 0x2007


class Role(enum.IntEnum):
    """The roles of tarnch_Open, without "TARNCH_ROLE_"."""

    HOST = 1
    CLIENT = 2


class Kind(enum.IntEnum):
    """The delivery kinds, without "TARNCH_"."""

    UNRELIABLE = 0
    UNRELIABLE_SEQUENCED = 1
    RELIABLE = 2
    RELIABLE_ORDERED = 3


class Received(enum.IntEnum):
    """What tarnch_Receive gave, without "TARNCH_RECEIVED_"."""

    MESSAGE = 1
    PLAIN = 2
    NOTICE = 3


# The constants of tarn/channels.h, without "TARNCH_".
HOST_PEER = 0
CHANNELS = 8
MAX_MESSAGE = 65477
MAX_RELIABLE_MESSAGE = 1048576
DEFAULT_PIECE_SIZE = 1200
MIN_PIECE_SIZE = 512
MAX_PIECE_SIZE = 65469
NOTHING_DUE = 4294967295

# (size, ((field, offset, size), ...))
RECEIVED = (20, (
    ("what", 0, 4),
    ("peer", 4, 4),
    ("channel", 8, 4),
    ("kind", 12, 4),
    ("size", 16, 4),
))

# The library writes its own size into the first field; fields past these
# are a newer library's.
STATS = (112, (
    ("size", 0, 4),
    ("srttMs", 4, 4),
    ("rttVarMs", 8, 4),
    ("rtoMs", 12, 4),
    ("lossPercent", 16, 8),
    ("messagesInFlight", 24, 4),
    ("bytesInFlight", 28, 4),
    ("resends", 32, 8),
    ("packetsSent", 40, 8),
    ("packetsReceived", 48, 8),
    ("messagesSent", 56, 8),
    ("messagesReceived", 64, 8),
    ("bytesSent", 72, 8),
    ("bytesReceived", 80, 8),
    ("dropped", 88, 8),
    ("unreliableDropped", 96, 8),
    ("congestionWindow", 104, 4),
))
