"""The two records of tarn.h as ctypes structures, checked at import against
the layouts that the header gave _names.py: a record that a change made a
different size, or a field that moved, fails the import with its name."""

from __future__ import annotations

import ctypes
from typing import Sequence, Tuple, Type, Union

from . import _names
from ._numbers import unsigned


class SessionDesc(ctypes.Structure):
    """A session: 256 bytes, every integer little-endian (as on every target
    tarn runs on). See tarn.h for which fields hosting, enumerating and
    joining read."""

    _fields_ = [
        ("size", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
        ("maxPlayers", ctypes.c_uint32),
        ("currentPlayers", ctypes.c_uint32),
        ("appData", ctypes.c_uint8 * _names.APP_DATA_SIZE),
        ("password", ctypes.c_char * _names.PASSWORD_SIZE),
        ("instanceGuid", ctypes.c_uint8 * _names.GUID_SIZE),
        ("applicationGuid", ctypes.c_uint8 * _names.GUID_SIZE),
        ("appData2", ctypes.c_uint8 * _names.APP_DATA2_SIZE),
    ]

    @classmethod
    def make(cls, application_guid: bytes, instance_guid: bytes = b"", max_players: int = 0,
             password: Union[str, bytes] = b"", app_data: bytes = b"", app_data2: bytes = b"",
             flags: int = 0) -> SessionDesc:
        """A record with size set and the byte fields filled from bytes (a
        str password is encoded as UTF-8). A value longer than its field
        raises ValueError; a shorter one is padded with zero bytes.
        max_players and flags are 32-bit values (ValueError otherwise)."""
        d = cls()
        d.size = _names.SESSION_DESC_SIZE
        d.flags = unsigned(flags, 32, "flags")
        d.maxPlayers = unsigned(max_players, 32, "max_players")
        if isinstance(password, str):
            password = password.encode("utf-8")
        for field, value in (("applicationGuid", application_guid), ("instanceGuid", instance_guid),
                             ("password", password), ("appData", app_data), ("appData2", app_data2)):
            _fill(d, field, bytes(value))
        return d

    @property
    def requires_password(self) -> bool:
        return bool(self.flags & _names.SESSION_PASSWORD_REQUIRED)

    def copy(self) -> SessionDesc:
        return type(self).from_buffer_copy(self)

    def __repr__(self) -> str:
        return ("SessionDesc(instance=%s, players=%d/%d, flags=0x%08X, appData=%r)"
                % (bytes(self.instanceGuid).hex(), self.currentPlayers, self.maxPlayers, self.flags,
                   bytes(self.appData).rstrip(b"\0")))


class PlayerDesc(ctypes.Structure):
    """A player: a name of 128 bytes and a pointer to the player's data. Its
    size follows the process's pointer width (136 or 144 bytes)."""

    _fields_ = [
        ("name", ctypes.c_char * _names.PLAYER_NAME_SIZE),
        ("playerData", ctypes.c_void_p),
        ("playerDataSize", ctypes.c_uint32),
    ]


def _fill(record: ctypes.Structure, field: str, value: bytes) -> None:
    offset = getattr(type(record), field).offset
    width = getattr(type(record), field).size
    if len(value) > width:
        raise ValueError("%s.%s holds %d bytes, not %d" % (type(record).__name__, field, width, len(value)))
    ctypes.memmove(ctypes.addressof(record) + offset, value, len(value))


Layout = Tuple[int, Sequence[Tuple[str, int, int]]]


def check_layout(record: Type[ctypes.Structure], expected: Layout) -> None:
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
