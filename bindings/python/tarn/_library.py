"""The library's functions as methods of Library, TarnError for a result that
is an error (a Result), and the enumeration with a Python callback."""

from __future__ import annotations

import ctypes
import os
import threading
from types import TracebackType
from typing import Any, Callable, List, NamedTuple, Optional, Type, Union

from . import _loader, _names
from ._channel_names import Result as ChannelResult
from ._names import Notice, Result
from ._numbers import unsigned
from ._records import PlayerDesc, SessionDesc

def _known(code: int) -> Union[Result, ChannelResult, int]:
    # tarn channels' own results lie apart from tarn's (from 0x2000); its OK
    # is tarn's.
    for names in (Result, ChannelResult):
        try:
            return names(code)
        except ValueError:
            pass
    return code


def result_name(code: int) -> str:
    """"TARN_ERR_NO_SESSION" for 4, "TARNCH_ERR_QUEUE_FULL" for 0x2004;
    "result N" for a number that is no result."""
    known = _known(code)
    if isinstance(known, Result):
        return "TARN_" + known.name
    if isinstance(known, ChannelResult):
        return "TARNCH_" + known.name
    return "result %d" % code


class TarnError(Exception):
    """A function of the library returned an error: code is its result (a
    Result, or a tarn.channels.Result for one of the channels' own, when the
    library knows it), name its name in tarn.h or tarn/channels.h."""

    code: Union[Result, ChannelResult, int]

    def __init__(self, code: int, function: Optional[str] = None) -> None:
        code = _known(code)
        self.code = code
        self.name = result_name(code)
        self.function = function
        where = "%s: " % function if function else ""
        super().__init__("%s%s (%d)" % (where, self.name, int(code)))


class CallbackError(Exception):
    """The enumeration callback raised; the exception is __cause__."""


class Message(NamedTuple):
    """A message taken by Library.get_message: the tag (a PlayerId, or 0 for
    a notice) and the bytes."""

    tag: int
    data: bytes

    @property
    def notice(self) -> Union[Notice, int, None]:
        """The Notice of a message with tag 0 (an int for a type the binding
        does not know); None for data."""
        return notice_of(self.data) if self.tag == 0 else None

    @property
    def value(self) -> Optional[int]:
        """The 32-bit value of a PLAYER_CREATED, PLAYER_DESTROYED or
        SERVER_SILENT notice (the PlayerId, or the seconds of silence)."""
        return value_of(self.data) if self.tag == 0 else None


def notice_of(data: bytes) -> Union[Notice, int, None]:
    """The Notice that the bytes of a notice name (an int for a type the
    binding does not know); None when they are too short for one."""
    if len(data) < 4:
        return None
    kind = int.from_bytes(data[0:2], "little")
    try:
        return Notice(kind)
    except ValueError:
        return kind


def value_of(data: bytes) -> Optional[int]:
    """The 32-bit value that follows a notice's type, when it has one."""
    if notice_of(data) is None or len(data) < 8:
        return None
    return int.from_bytes(data[4:8], "little")


class Player(NamedTuple):
    """A player's name and a copy of its data (Library.get_player_name)."""

    name: str
    data: bytes


SessionCallback = Callable[[SessionDesc], None]

_one_open = threading.Lock()

# The longest time-out that tarn_WaitForMessage's 32-bit parameter holds.
_LONGEST_TIMEOUT_MS = 0xFFFFFFFF


class Library:
    """The library, process-wide: one Library may be open at a time.

        with tarn.Library() as lib:      # tarn_Init ... tarn_Close
            lib.set_ports(3874, 3875)
            lib.init_tcpip("127.0.0.1")

    Every method raises TarnError when the library returns an error, except
    where it says what it returns instead. Like the library, a Library is
    used from one thread at a time."""

    def __init__(self, path: Optional[_loader.PathText] = None) -> None:
        self._lib = _loader.load(path)
        self._open = False
        self._enumeration: Optional[Enumeration] = None
        self._buffer = (ctypes.c_uint8 * _names.MAX_PAYLOAD)()

    def _call(self, name: str, *args: object) -> None:
        result = getattr(self._lib, name)(*args)
        if result != 0:
            raise TarnError(result, name)

    # ---- lifecycle and settings ----

    def init(self) -> None:
        if not self._open:
            if not _one_open.acquire(blocking=False):
                raise RuntimeError("tarn: another Library is open; the library is one per process")
            self._open = True
        try:
            self._call("tarn_Init")
        except BaseException:
            self._release()
            raise
        self._end_enumeration()  # a second tarn_Init closed the library first

    def close(self) -> Result:
        """tarn_Close: stops an enumeration and closes a session and the
        endpoints. Returns the Result of tarn_Close rather than raising
        (ERR_TCPIP_NOT_STARTED when the endpoints were never opened); then
        raises CallbackError when an enumeration callback raised and no
        stop() has said so yet."""
        if not self._open:
            return Result.OK
        result = Result(self._lib.tarn_Close())
        if result == Result.ERR_ENUM_RUNNING:
            return result  # refused from the callback: nothing changed
        enumeration, self._enumeration = self._enumeration, None
        self._release()
        if enumeration is not None:
            enumeration._ended()
            enumeration._raise_unreported()
        return result

    def _release(self) -> None:
        if self._open:
            self._open = False
            _one_open.release()

    def __enter__(self) -> Library:
        self.init()
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 trace: Optional[TracebackType]) -> None:
        _end(self.close, kind is not None)

    def init_tcpip(self, server: Optional[str] = None) -> None:
        self._call("tarn_InitTCPIP", None if server is None else server.encode("ascii"))

    def close_tcpip(self) -> None:
        self._call("tarn_CloseTCPIP")
        self._end_enumeration()

    def set_ports(self, receive_port: int, send_port: int) -> None:
        """Ports are 0 to 65535 (ValueError otherwise); receive port 0 lets
        the system choose."""
        self._call("tarn_SetPorts", unsigned(receive_port, 16, "a receive port"),
                   unsigned(send_port, 16, "a send port"))

    def set_dynamic_port_usage(self, enable: bool) -> None:
        self._call("tarn_SetDynamicPortUsage", 1 if enable else 0)

    @property
    def recv_port(self) -> int:
        port = ctypes.c_uint32()
        self._call("tarn_GetRecvPort", ctypes.byref(port))
        return port.value

    def enable_server_compression(self, enable: bool) -> None:
        self._call("tarn_EnableServerCompression", 1 if enable else 0)

    def enable_client_compression(self, enable: bool) -> None:
        self._call("tarn_EnableClientCompression", 1 if enable else 0)

    def enable_log_file(self, path: _loader.PathText, enable: bool = True) -> None:
        self._call("tarn_EnableLogFile", _path(path), 1 if enable else 0)

    def load_ip_filter_file(self, path: _loader.PathText) -> None:
        self._call("tarn_LoadIPFilterFile", _path(path))

    # ---- finding and joining ----

    def enum_sessions(self, application_guid: bytes, callback: SessionCallback) -> Enumeration:
        """Starts an enumeration; returns it as an Enumeration, to be stopped
        with its stop() (or used in a with block).

        callback(desc) receives a copy of each session found, a SessionDesc,
        on the library's enumeration thread, about fifty times a second for
        every session known, so it must return quickly. Calls into the
        library from it that would wait for that thread (stop_enum_sessions,
        init_tcpip, close_tcpip, join_session, host_session, init, close)
        are refused by the library with ERR_ENUM_RUNNING. The binding keeps
        the callback alive until the enumeration has stopped. An exception
        from the callback never reaches the library: the first is kept, the
        callback is not called again, and stop() raises CallbackError with
        it as the cause."""
        if self._enumeration is not None:
            raise TarnError(Result.ERR_ENUM_RUNNING, "tarn_EnumSessions")
        enumeration = Enumeration(self, callback)
        desc = SessionDesc.make(application_guid)
        self._call("tarn_EnumSessions", ctypes.byref(desc), 0, enumeration._trampoline, 0, 0)
        self._enumeration = enumeration
        return enumeration

    def stop_enum_sessions(self) -> None:
        self._call("tarn_StopEnumSessions")
        self._end_enumeration()

    def find_sessions(self, application_guid: bytes, seconds: float = 3.0,
                      enough: Optional[Callable[[List[SessionDesc]], object]] = None) -> List[SessionDesc]:
        """Enumerates for up to seconds and returns the sessions found, one
        per instance, in the order found; stops early once enough(sessions)
        is true."""
        found = {}
        got = threading.Event()

        def keep(desc: SessionDesc) -> None:
            key = bytes(desc.instanceGuid)
            if key not in found:
                found[key] = desc
                if enough is not None and enough(list(found.values())):
                    got.set()

        with self.enum_sessions(application_guid, keep):
            got.wait(seconds)
        return list(found.values())

    def _end_enumeration(self) -> None:
        enumeration, self._enumeration = self._enumeration, None
        if enumeration is not None:
            enumeration._ended()

    def join_session(self, desc: SessionDesc) -> bool:
        """One poll of tarn_JoinSession: False while the host has not decided,
        True once joined; TarnError for a refusal (ERR_WRONG_PASSWORD,
        ERR_JOIN_REJECTED) and every other error. Poll it once a frame (or
        sleep between polls): the answer takes a round trip."""
        result = self._lib.tarn_JoinSession(ctypes.byref(desc))
        if result == Result.ERR_JOIN_PENDING:
            return False
        if result != 0:
            raise TarnError(result, "tarn_JoinSession")
        self._end_enumeration()  # joining stopped it
        return True

    def cancel_join(self) -> None:
        self._call("tarn_CancelJoin")

    # ---- sessions and players ----

    def host_session(self, desc: SessionDesc) -> None:
        self._call("tarn_HostSession", ctypes.byref(desc))
        self._end_enumeration()  # hosting stopped it

    def close_session(self) -> None:
        self._call("tarn_CloseSession")

    def create_player(self, name: Union[str, bytes], data: bytes = b"", flags: int = 0) -> int:
        """Creates a player and returns its PlayerId. name is str (UTF-8) or
        bytes, at most 128 bytes; data is copied during the call; flags is
        a 32-bit value."""
        desc = PlayerDesc()
        raw = name.encode("utf-8") if isinstance(name, str) else bytes(name)
        if len(raw) > _names.PLAYER_NAME_SIZE:
            raise ValueError("a player's name holds at most %d bytes" % _names.PLAYER_NAME_SIZE)
        desc.name = raw
        data = bytes(data)
        keep = ctypes.create_string_buffer(data, len(data)) if data else None
        desc.playerData = ctypes.addressof(keep) if keep is not None else None
        desc.playerDataSize = len(data)
        out = ctypes.c_uint32()
        self._call("tarn_CreatePlayer", ctypes.byref(out), ctypes.byref(desc), unsigned(flags, 32, "flags"))
        return out.value

    def destroy_player(self, player: int) -> None:
        self._call("tarn_DestroyPlayer", _player_id(player))

    def get_player_name(self, player: int) -> Player:
        """The player's Player(name, data): name as str (undecodable bytes
        replaced), data as bytes copied from the library's copy."""
        desc = PlayerDesc()
        self._call("tarn_GetPlayerName", _player_id(player), ctypes.byref(desc))
        data = ctypes.string_at(desc.playerData, desc.playerDataSize) if desc.playerData else b""
        return Player(desc.name.decode("utf-8", "replace"), data)

    @property
    def server_id(self) -> int:
        out = ctypes.c_uint32()
        self._call("tarn_GetServerId", ctypes.byref(out))
        return out.value

    # ---- messages ----

    def get_message(self) -> Optional[Message]:
        """The oldest waiting Message, or None when none waits."""
        size = ctypes.c_uint32()
        tag = ctypes.c_uint32()
        result = self._lib.tarn_GetMessage(self._buffer, ctypes.byref(size), ctypes.byref(tag))
        if result == Result.ERR_NO_MESSAGE:
            return None
        if result != 0:
            raise TarnError(result, "tarn_GetMessage")
        return Message(tag.value, ctypes.string_at(self._buffer, size.value))

    def wait_message(self, timeout: float) -> bool:
        """tarn_WaitForMessage: waits until a message waits (True: get_message
        takes it) or timeout seconds have passed (False); takes no message.
        timeout is rounded to whole milliseconds, a positive one to 1 ms at
        least; 0 only tests. The library waits at most WAIT_LONGEST_MS
        milliseconds (about 5 s) whatever the time-out, so a longer one,
        float("inf") included, waits that long. A negative or NaN timeout
        raises ValueError. For a host or bot without a frame loop: it returns
        as soon as a message arrives and uses no CPU meanwhile."""
        if not timeout >= 0:
            raise ValueError("a time-out is 0 s or more, not %r" % (timeout,))
        if timeout * 1000 >= _LONGEST_TIMEOUT_MS:
            ms = _LONGEST_TIMEOUT_MS
        else:
            ms = max(round(timeout * 1000), 1 if timeout > 0 else 0)
        result = self._lib.tarn_WaitForMessage(ms)
        if result == Result.ERR_NO_MESSAGE:
            return False
        if result != 0:
            raise TarnError(result, "tarn_WaitForMessage")
        return True

    def send_to_client(self, data: bytes, player: int) -> None:
        data = bytes(data)
        self._call("tarn_SendToClient", data, len(data), _player_id(player))

    def send_to_server(self, data: bytes) -> None:
        data = bytes(data)
        self._call("tarn_SendToServer", data, len(data))


class Enumeration:
    """A running enumeration (Library.enum_sessions). It holds the C callback
    until the enumeration's thread has ended, so that the library never
    calls into a freed one."""

    def __init__(self, library: Library, callback: SessionCallback) -> None:
        self._library = library
        self._callback = callback
        self._error: Optional[BaseException] = None
        self._reported = False
        self.running = True
        self._trampoline: Optional[object] = _loader.ENUM_CALLBACK(self._call)

    def _call(self, desc: Any, _context: int) -> None:
        # On the library's thread: nothing may escape into C.
        if self._error is not None:
            return
        try:
            self._callback(desc.contents.copy())
        except BaseException as error:  # noqa: B902 - even KeyboardInterrupt must not unwind through C
            self._error = error

    @property
    def error(self) -> Optional[BaseException]:
        """The exception that the callback raised, or None."""
        return self._error

    def stop(self) -> None:
        """Stops the enumeration (returning once its thread has ended), then
        raises CallbackError when the callback raised. An enumeration that
        joining, hosting or closing already ended only raises."""
        if self.running and self._library._enumeration is self:
            self._library.stop_enum_sessions()
        self._ended()
        self._raise_unreported()

    def _ended(self) -> None:
        # The thread that called the trampoline has ended: it may go.
        self.running = False
        self._trampoline = None

    def _raise_unreported(self) -> None:
        if self._error is not None and not self._reported:
            self._reported = True
            raise CallbackError("the enumeration callback raised %r" % (self._error,)) from self._error

    def __enter__(self) -> Enumeration:
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 trace: Optional[TracebackType]) -> None:
        _end(self.stop, kind is not None)


def _end(end: Callable[[], object], failing: bool) -> None:
    """Runs end() at the end of a with block. While another exception is on
    its way out, a CallbackError from end() gives way to it: that one says
    more."""
    try:
        end()
    except CallbackError:
        if not failing:
            raise


def _path(path: _loader.PathText) -> bytes:
    return os.fsencode(path)


def _player_id(player: int) -> int:
    return unsigned(player, 32, "a PlayerId")
