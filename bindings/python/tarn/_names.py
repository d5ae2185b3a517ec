# The library's names and layouts, written by bindings/names/write_names.cpp
# from tarn.h and the library's lists. Do not edit: `cmake --build <build>
# --target binding_names` writes it again, and the test
# binding.NamesAreTheLibrarysOwn fails when it differs.

import enum

# What the package exports from here: written out, so that type checkers see it.
__all__ = [
    "Result",
    "Notice",
    "NO_PLAYER",
    "FIRST_PLAYER_ID",
    "SESSION_DESC_SIZE",
    "SESSION_PASSWORD_REQUIRED",
    "PLAYER_SERVER",
    "APP_DATA_SIZE",
    "PASSWORD_SIZE",
    "GUID_SIZE",
    "APP_DATA2_SIZE",
    "PLAYER_NAME_SIZE",
    "MAX_PAYLOAD",
    "WAIT_LONGEST_MS",
]

VERSION = "0.2.0"
VERSION_INFO = (0, 2, 0)


class Result(enum.IntEnum):
    """The result codes of tarn.h, without "TARN_"."""

    OK = 0
    ERR_NOT_INITIALIZED = 1
    ERR_INVALID_PARAM = 2
    ERR_OUT_OF_MEMORY = 3
    ERR_NO_SESSION = 4
    ERR_PLAYER_NOT_CREATED = 5
    ERR_IN_SESSION = 6
    ERR_ENUM_RUNNING = 7
    ERR_ENUM_NOT_RUNNING = 8
    ERR_JOIN_PENDING = 9
    ERR_SESSION_NOT_FOUND = 10
    ERR_NO_SUCH_PLAYER = 11
    ERR_NO_MESSAGE = 12
    ERR_NOT_HOST = 13
    ERR_NOT_CLIENT = 14
    ERR_WRONG_PASSWORD = 15
    ERR_LOG_FILE = 32
    ERR_FILTER_FILE = 101
    ERR_TCPIP_START = 256
    ERR_TCPIP_NOT_STARTED = 512
    ERR_JOIN_REJECTED = 768
    ERR_BAD_DESC_SIZE = 4096


class Notice(enum.IntEnum):
    """The types of the notices that come with tag 0, without "TARN_MSG_"."""

    PLAYER_CREATED = 0x1050
    PLAYER_DESTROYED = 0x1051
    SESSION_CLOSED = 0x1052
    SERVER_SILENT = 0x1053


# The constants of tarn.h, without "TARN_".
NO_PLAYER = 4294967295
FIRST_PLAYER_ID = 65536
SESSION_DESC_SIZE = 256
SESSION_PASSWORD_REQUIRED = 8
PLAYER_SERVER = 1
APP_DATA_SIZE = 128
PASSWORD_SIZE = 64
GUID_SIZE = 16
APP_DATA2_SIZE = 16
PLAYER_NAME_SIZE = 128
MAX_PAYLOAD = 65523
WAIT_LONGEST_MS = 5000

# (size, ((field, offset, size), ...))
SESSION_DESC = (256, (
    ("size", 0, 4),
    ("flags", 4, 4),
    ("maxPlayers", 8, 4),
    ("currentPlayers", 12, 4),
    ("appData", 16, 128),
    ("password", 144, 64),
    ("instanceGuid", 208, 16),
    ("applicationGuid", 224, 16),
    ("appData2", 240, 16),
))

# By the width of a pointer in bytes.
PLAYER_DESC = {
    4: (136, (
        ("name", 0, 128),
        ("playerData", 128, 4),
        ("playerDataSize", 132, 4),
    )),
    8: (144, (
        ("name", 0, 128),
        ("playerData", 128, 8),
        ("playerDataSize", 136, 4),
    )),
}
