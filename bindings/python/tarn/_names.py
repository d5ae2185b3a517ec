# The library's names and layouts, written by bindings/names/write_names.cpp
# from tarn.h and the library's lists. Do not edit: `cmake --build <build>
# --target binding_names` writes it again, and the test
# binding.NamesAreTheLibrarysOwn fails when it differs.

VERSION = "0.2.0"
VERSION_INFO = (0, 2, 0)

RESULTS = (
    ("TARN_OK", 0),
    ("TARN_ERR_NOT_INITIALIZED", 1),
    ("TARN_ERR_INVALID_PARAM", 2),
    ("TARN_ERR_OUT_OF_MEMORY", 3),
    ("TARN_ERR_NO_SESSION", 4),
    ("TARN_ERR_PLAYER_NOT_CREATED", 5),
    ("TARN_ERR_IN_SESSION", 6),
    ("TARN_ERR_ENUM_RUNNING", 7),
    ("TARN_ERR_ENUM_NOT_RUNNING", 8),
    ("TARN_ERR_JOIN_PENDING", 9),
    ("TARN_ERR_SESSION_NOT_FOUND", 10),
    ("TARN_ERR_NO_SUCH_PLAYER", 11),
    ("TARN_ERR_NO_MESSAGE", 12),
    ("TARN_ERR_NOT_HOST", 13),
    ("TARN_ERR_NOT_CLIENT", 14),
    ("TARN_ERR_WRONG_PASSWORD", 15),
    ("TARN_ERR_LOG_FILE", 32),
    ("TARN_ERR_FILTER_FILE", 101),
    ("TARN_ERR_TCPIP_START", 256),
    ("TARN_ERR_TCPIP_NOT_STARTED", 512),
    ("TARN_ERR_JOIN_REJECTED", 768),
    ("TARN_ERR_BAD_DESC_SIZE", 4096),
)

NOTICES = (
    ("TARN_MSG_PLAYER_CREATED", 0x1050),
    ("TARN_MSG_PLAYER_DESTROYED", 0x1051),
    ("TARN_MSG_SESSION_CLOSED", 0x1052),
    ("TARN_MSG_SERVER_SILENT", 0x1053),
)

CONSTANTS = {
    "TARN_NO_PLAYER": 4294967295,
    "TARN_FIRST_PLAYER_ID": 65536,
    "TARN_SESSION_DESC_SIZE": 256,
    "TARN_SESSION_PASSWORD_REQUIRED": 8,
    "TARN_PLAYER_SERVER": 1,
    "TARN_APP_DATA_SIZE": 128,
    "TARN_PASSWORD_SIZE": 64,
    "TARN_GUID_SIZE": 16,
    "TARN_APP_DATA2_SIZE": 16,
    "TARN_PLAYER_NAME_SIZE": 128,
    "TARN_MAX_PAYLOAD": 65523,
}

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
