"""tarn channels: reliable, ordered and split messages above tarn, through
ctypes (the library of tarn/channels.h, found beside tarn's).

    import tarn
    from tarn.channels import Kind, Role

    with tarn.Library() as lib, tarn.Channels(Role.CLIENT) as ch:
        ...                                  # join a session with lib first
        ch.send(tarn.channels.HOST_PEER, 0, Kind.RELIABLE_ORDERED, b"hello")
        ch.update()                          # sends leave here: update after sending
        arrival = ch.receive()               # an Arrival, or None

Results of the library are raised as tarn.TarnError: its code is a Result of
this module (Result.ERR_QUEUE_FULL, ...), or tarn's own Result where the
channels passed tarn's on.
"""

from __future__ import annotations

import ctypes
import math
import threading
from types import TracebackType
from typing import NamedTuple, Optional, Type, Union

from . import _channel_names, _loader, _records
from ._channel_names import *  # noqa: F401,F403
from ._channel_names import HOST_PEER, NOTHING_DUE, Kind, Received, Result, Role
from ._library import TarnError, notice_of, value_of
from ._names import MAX_PAYLOAD, Notice
from ._numbers import unsigned
from ._records import check_layout

__all__ = ["Arrival", "Channels", "ReceivedRecord", "Stats"]
__all__ += _channel_names.__all__


class ReceivedRecord(ctypes.Structure):
    """TarnchReceived: what tarnch_Receive gave, with the size of its bytes."""

    _fields_ = [
        ("what", ctypes.c_uint32),
        ("peer", ctypes.c_uint32),
        ("channel", ctypes.c_uint32),
        ("kind", ctypes.c_uint32),
        ("size", ctypes.c_uint32),
    ]


class Stats(ctypes.Structure):
    """TarnchStats: the figures of one peer (Channels.stats). srttMs is 0
    before the first round trip is measured; lossPercent is 0 to 100."""

    _fields_ = [
        ("size", ctypes.c_uint32),
        ("srttMs", ctypes.c_uint32),
        ("rttVarMs", ctypes.c_uint32),
        ("rtoMs", ctypes.c_uint32),
        ("lossPercent", ctypes.c_double),
        ("messagesInFlight", ctypes.c_uint32),
        ("bytesInFlight", ctypes.c_uint32),
        ("resends", ctypes.c_uint64),
        ("packetsSent", ctypes.c_uint64),
        ("packetsReceived", ctypes.c_uint64),
        ("messagesSent", ctypes.c_uint64),
        ("messagesReceived", ctypes.c_uint64),
        ("bytesSent", ctypes.c_uint64),
        ("bytesReceived", ctypes.c_uint64),
        ("dropped", ctypes.c_uint64),
        ("unreliableDropped", ctypes.c_uint64),
        ("congestionWindow", ctypes.c_uint32),
    ]

    def __repr__(self) -> str:
        return "Stats(%s)" % ", ".join("%s=%r" % (f[0], getattr(self, f[0])) for f in self._fields_[1:])


def _check_leading_fields(record: Type[ctypes.Structure], expected: _records.Layout) -> None:
    """As check_layout, for a record that the header may have lengthened
    with fields at its end: this one's fields lead it, each where the header
    puts it."""
    size, fields = expected
    if size < ctypes.sizeof(record):
        raise ImportError("tarn: %s is %d bytes here, but %d in tarn/channels.h"
                          % (record.__name__, ctypes.sizeof(record), size))
    check_layout(record, (ctypes.sizeof(record), tuple(fields[:len(record._fields_)])))


check_layout(ReceivedRecord, _channel_names.RECEIVED)
_check_leading_fields(Stats, _channel_names.STATS)

# The room given to tarnch_GetStats: a newer library may append fields to the
# record, and writes its own size into the first; this binding reads the
# fields it knows.
_STATS_ROOM = 1024


class Arrival(NamedTuple):
    """What Channels.receive took: a channel message (what Received.MESSAGE,
    with its channel and kind), plain data from a peer that sent without
    channels (Received.PLAIN), or one of tarn's notices, unchanged
    (Received.NOTICE, peer 0). peer is the client's PlayerId on the host and
    HOST_PEER on a client."""

    what: Received
    peer: int
    channel: int
    kind: Optional[Kind]
    data: bytes

    @property
    def notice(self) -> Union[Notice, int, None]:
        """The Notice of a notice (an int for a type the binding does not
        know); None for anything else."""
        return notice_of(self.data) if self.what == Received.NOTICE else None

    @property
    def value(self) -> Optional[int]:
        """The 32-bit value of a notice that has one (a PlayerId, or seconds
        of silence)."""
        return value_of(self.data) if self.what == Received.NOTICE else None


_one_open = threading.Lock()


class Channels:
    """The channel layer, process-wide like tarn: one Channels may be open at
    a time, used from the thread that uses the Library.

        with tarn.Channels(Role.HOST) as ch:   # tarnch_Open ... tarnch_Close

    Open it once tarn hosts or has joined a session. It has no thread: call
    update() once per frame (or after each wait), and after every batch of
    send() calls, since what was sent leaves at the next update. Take what
    arrived with receive() instead of Library.get_message. Every method
    raises TarnError for an error result, except where it says otherwise."""

    def __init__(self, role: Role, path: Optional[_loader.PathText] = None) -> None:
        """tarnch_Open with role (Role.HOST or Role.CLIENT); path names the
        channels library when it is not beside tarn's."""
        self._lib = _loader.load_channels(path)
        if not _one_open.acquire(blocking=False):
            raise RuntimeError("tarn: other Channels are open; the channel layer is one per process")
        self._open = True
        try:
            self._call("tarnch_Open", unsigned(role, 32, "a role"))
        except BaseException:
            self._release()
            raise
        self._record = ReceivedRecord()
        self._buffer = (ctypes.c_uint8 * MAX_PAYLOAD)()
        self._stats = (ctypes.c_uint8 * _STATS_ROOM)()

    def _call(self, name: str, *args: object) -> None:
        result = getattr(self._lib, name)(*args)
        if result != Result.OK:
            raise TarnError(result, name)

    def close(self) -> None:
        """tarnch_Close: frees every peer's channel state (what was not
        acknowledged is dropped). Closing twice does nothing."""
        if self._open:
            self._lib.tarnch_Close()
            self._release()

    def _release(self) -> None:
        if self._open:
            self._open = False
            _one_open.release()

    def __enter__(self) -> Channels:
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 trace: Optional[TracebackType]) -> None:
        self.close()

    def set_piece_size(self, size: int) -> None:
        """The most message bytes in one piece of a split message, for what
        is sent from now on: MIN_PIECE_SIZE to MAX_PIECE_SIZE
        (ERR_INVALID_PARAM otherwise); DEFAULT_PIECE_SIZE until set."""
        self._call("tarnch_SetPieceSize", unsigned(size, 32, "a piece size"))

    def send(self, peer: int, channel: int, kind: Kind, data: bytes) -> None:
        """Queues data (copied) for peer on channel (0 to CHANNELS - 1) with
        a delivery kind; it leaves at the next update(). peer is the
        client's PlayerId on the host, HOST_PEER on a client.
        ERR_QUEUE_FULL: the peer's queue has no room, nothing was queued;
        send again after later updates. ERR_TOO_LONG: above
        MAX_RELIABLE_MESSAGE, or MAX_MESSAGE when unreliable.
        ERR_INVALID_PARAM: a channel or kind out of range."""
        data = bytes(data)
        self._call("tarnch_Send", unsigned(peer, 32, "a PlayerId"), unsigned(channel, 32, "a channel"),
                   unsigned(kind, 32, "a kind"), data, len(data))

    def update(self) -> None:
        """The drive: takes what tarn received, sends what was queued, what
        is due again and acknowledgements owed."""
        self._call("tarnch_Update")

    def time_until_due(self) -> float:
        """Seconds until update() has something to send again (a resend or
        an acknowledgement owed to any peer): 0.0 when that is now, and
        math.inf when nothing waits. A loop that waits in
        Library.wait_message waits no longer than this."""
        ms = ctypes.c_uint32()
        self._call("tarnch_GetTimeUntilDue", ctypes.byref(ms))
        return math.inf if ms.value == NOTHING_DUE else ms.value / 1000

    def receive(self) -> Optional[Arrival]:
        """The oldest of what arrived, in arrival order, as an Arrival; None
        when nothing waits. A message longer than the binding's buffer
        (TARN_MAX_PAYLOAD bytes at first) grows it to the message's size."""
        while True:
            result = self._lib.tarnch_Receive(self._buffer, len(self._buffer), ctypes.byref(self._record))
            if result == Result.ERR_BUFFER_TOO_SMALL:
                self._buffer = (ctypes.c_uint8 * self._record.size)()  # the message stays for the retry
                continue
            if result == Result.ERR_NO_MESSAGE:
                return None
            if result != Result.OK:
                raise TarnError(result, "tarnch_Receive")
            got = self._record
            what = Received(got.what)
            message = what == Received.MESSAGE
            return Arrival(what, got.peer, got.channel if message else 0, Kind(got.kind) if message else None,
                           ctypes.string_at(self._buffer, got.size))

    def stats(self, peer: int = HOST_PEER) -> Stats:
        """A copy of the figures of peer (the client's PlayerId on the host;
        HOST_PEER, the default, on a client). ERR_NO_SUCH_PEER: no channel
        state for it (none sent or arrived yet, or the peer has left)."""
        ctypes.memset(self._stats, 0, _STATS_ROOM)
        room = ctypes.c_uint32(_STATS_ROOM)
        ctypes.memmove(self._stats, ctypes.byref(room), ctypes.sizeof(room))
        self._call("tarnch_GetStats", unsigned(peer, 32, "a PlayerId"), self._stats)
        written = Stats.from_buffer_copy(self._stats, 0).size
        if written < ctypes.sizeof(Stats):
            raise RuntimeError("tarn: the library's TarnchStats is %d bytes, fewer than the %d this binding reads"
                               % (written, ctypes.sizeof(Stats)))
        return Stats.from_buffer_copy(self._stats, 0)
