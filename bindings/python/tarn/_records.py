"""The two records of tarn.h as ctypes structures, checked at import against
the layouts that the header gave _names.py: a record that a change made a
different size, or a field that moved, fails the import with its name."""

import ctypes

from . import _names

_C = _names.CONSTANTS


class SessionDesc(ctypes.Structure):
    """A session: 256 bytes, every integer little-endian (as on every target
    tarn runs on). See tarn.h for which fields hosting, enumerating and
    joining read."""

    _fields_ = [
        ("size", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
        ("maxPlayers", ctypes.c_uint32),
        ("currentPlayers", ctypes.c_uint32),
        ("appData", ctypes.c_uint8 * _C["TARN_APP_DATA_SIZE"]),
        ("password", ctypes.c_char * _C["TARN_PASSWORD_SIZE"]),
        ("instanceGuid", ctypes.c_uint8 * _C["TARN_GUID_SIZE"]),
        ("applicationGuid", ctypes.c_uint8 * _C["TARN_GUID_SIZE"]),
        ("appData2", ctypes.c_uint8 * _C["TARN_APP_DATA2_SIZE"]),
    ]

    @classmethod
    def make(cls, application_guid, instance_guid=b"", max_players=0, password=b"",
             app_data=b"", app_data2=b"", flags=0):
        """A record with size set and the byte fields filled from bytes (a
        str password is encoded as UTF-8). A value longer than its field
        raises ValueError; a shorter one is padded with zero bytes."""
        d = cls()
        d.size = _C["TARN_SESSION_DESC_SIZE"]
        d.flags = flags
        d.maxPlayers = max_players
        if isinstance(password, str):
            password = password.encode("utf-8")
        for field, value in (("applicationGuid", application_guid), ("instanceGuid", instance_guid),
                             ("password", password), ("appData", app_data), ("appData2", app_data2)):
            _fill(d, field, bytes(value))
        return d

    @property
    def requires_password(self):
        return bool(self.flags & _C["TARN_SESSION_PASSWORD_REQUIRED"])

    def copy(self):
        return type(self).from_buffer_copy(self)

    def __repr__(self):
        return ("SessionDesc(instance=%s, players=%d/%d, flags=0x%08X, appData=%r)"
                % (bytes(self.instanceGuid).hex(), self.currentPlayers, self.maxPlayers, self.flags,
                   bytes(self.appData).rstrip(b"\0")))


class PlayerDesc(ctypes.Structure):
    """A player: a name of 128 bytes and a pointer to the player's data. Its
    size follows the process's pointer width (136 or 144 bytes)."""

    _fields_ = [
        ("name", ctypes.c_char * _C["TARN_PLAYER_NAME_SIZE"]),
        ("playerData", ctypes.c_void_p),
        ("playerDataSize", ctypes.c_uint32),
    ]


def _fill(record, field, value):
    offset = getattr(type(record), field).offset
    width = getattr(type(record), field).size
    if len(value) > width:
        raise ValueError("%s.%s holds %d bytes, not %d" % (type(record).__name__, field, width, len(value)))
    ctypes.memmove(ctypes.addressof(record) + offset, value, len(value))


def check_layout(record, expected):
    """Raises ImportError naming the record, or its field, that differs from
    expected, a (size, ((field, offset, size), ...)) layout from _names."""
    size, fields = expected
    name = record.__name__
    if ctypes.sizeof(record) != size:
        raise ImportError("tarn: %s is %d bytes here, but %d in tarn.h"
                          % (name, ctypes.sizeof(record), size))
    ours = [f[0] for f in record._fields_]
    theirs = [f[0] for f in fields]
    if ours != theirs:
        raise ImportError("tarn: %s has the fields %s here, but %s in tarn.h" % (name, ours, theirs))
    for field, offset, width in fields:
        got = getattr(record, field)
        if (got.offset, got.size) != (offset, width):
            raise ImportError("tarn: %s.%s is %d bytes at offset %d here, but %d bytes at %d in tarn.h"
                              % (name, field, got.size, got.offset, width, offset))


check_layout(SessionDesc, _names.SESSION_DESC)
check_layout(PlayerDesc, _names.PLAYER_DESC[ctypes.sizeof(ctypes.c_void_p)])
