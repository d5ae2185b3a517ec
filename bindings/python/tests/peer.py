"""The processes of the binding's tests: the library is one per process, so a
host and a client each run here, on their own.

    peer.py host RECEIVE SEND     hosts, prints "ready", echoes data as
                                  b"echo:" + data, and reports the player's
                                  name, data and notices as JSON on stdin EOF
    peer.py client RECEIVE SEND   enumerates, joins, creates a player, sends,
                                  awaits the echo, leaves; prints JSON
    peer.py raising RECEIVE SEND  enumerates with a callback that raises, and
                                  with one that calls the library from inside
    peer.py channels-host RECEIVE SEND
                                  hosts with channels, prints "ready", echoes
                                  channel messages on their channel and kind
                                  and plain data with tarn itself, and reports
                                  what arrived as JSON on stdin EOF
    peer.py channels-client RECEIVE SEND
                                  joins, opens channels, sends plain data with
                                  tarn, ordered messages and a split one,
                                  awaits their echoes, then meets the errors;
                                  prints JSON
"""

import contextlib
import json
import select
import sys
import time

import tarn
from tarn.channels import HOST_PEER, Kind, Received, Role

APP = b"binding-test-app"
INSTANCE = bytes(range(0x40, 0x50))
PASSWORD = "sesame"
APP_DATA = b"a python-hosted session\x00\xff"
APP_DATA2 = bytes(range(16))
FLAGS = 0x00000102
PLAYER_NAME = "gr\u00fcn player"
PLAYER_DATA = bytes(range(200))


def wait_for(what, predicate, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.005)
    raise SystemExit("peer: no %s within %g s" % (what, seconds))


def host(receive, send):
    report = {"notices": [], "players": {}}
    with tarn.Library() as lib:
        lib.set_ports(receive, send)
        lib.init_tcpip()
        lib.host_session(tarn.SessionDesc.make(APP, INSTANCE, max_players=4, password=PASSWORD,
                                               app_data=APP_DATA, app_data2=APP_DATA2, flags=FLAGS))
        print("ready", flush=True)
        while not stopped():
            lib.wait_message(0.05)  # back at once when a message arrives
            message = lib.get_message()
            while message is not None:
                if message.notice is not None:
                    report["notices"].append([message.notice.name, message.value])
                    if message.notice == tarn.Notice.PLAYER_CREATED:
                        player = lib.get_player_name(message.value)
                        report["players"][str(message.value)] = [player.name, player.data.hex()]
                else:
                    lib.send_to_client(b"echo:" + message.data, message.tag)
                message = lib.get_message()
        lib.close_session()
    print(json.dumps(report), flush=True)


@contextlib.contextmanager
def client_library(receive, send):
    """The library open towards a host on 127.0.0.1."""
    with tarn.Library() as lib:
        lib.set_ports(receive, send)
        lib.init_tcpip("127.0.0.1")
        yield lib


def client(receive, send):
    report = {}
    with client_library(receive, send) as lib:
        found = lib.find_sessions(APP, seconds=10, enough=lambda sessions: sessions)
        d = found[0]
        report["session"] = {"instance": bytes(d.instanceGuid).hex(), "appData": bytes(d.appData).hex(),
                             "appData2": bytes(d.appData2).hex(), "flags": d.flags,
                             "maxPlayers": d.maxPlayers, "password": bytes(d.password).hex(),
                             "size": d.size}
        join = tarn.SessionDesc.make(APP, bytes(d.instanceGuid), password="wrong")
        try:
            wait_for("refusal", lambda: lib.join_session(join))
        except tarn.TarnError as error:
            report["wrong_password"] = error.name
        # A refusal ends the join; the session list is kept, so join again.
        join = tarn.SessionDesc.make(APP, bytes(d.instanceGuid), password=PASSWORD)
        wait_for("join", lambda: lib.join_session(join))
        player = lib.create_player(PLAYER_NAME, PLAYER_DATA)
        report["player"] = player
        report["server_id"] = lib.server_id
        lib.send_to_server(b"hello from python")
        echo = wait_for("echo", lambda: lib.get_message() if lib.wait_message(1) else None)
        report["echo"] = [echo.tag, echo.data.decode()]
        lib.destroy_player(player)
        lib.close_session()
    print(json.dumps(report), flush=True)


def raising(receive, send):
    report = {}
    with client_library(receive, send) as lib:
        calls = []

        def broken(desc):
            calls.append(desc)
            raise ValueError("a callback's own fault")

        enumeration = lib.enum_sessions(APP, broken)
        wait_for("callback", lambda: calls)
        time.sleep(0.1)
        try:
            enumeration.stop()
        except tarn.CallbackError as error:
            report["raised"] = [type(error.__cause__).__name__, str(error.__cause__)]
        report["calls_after_raise"] = len(calls)

        refused = []

        def reentrant(desc):
            try:
                lib.stop_enum_sessions()
            except tarn.TarnError as error:
                refused.append(error.name)

        with lib.enum_sessions(APP, reentrant):
            wait_for("callback", lambda: refused)
        report["refused"] = refused[0]
    print(json.dumps(report), flush=True)


CHANNEL_APP = b"channel-test-app"
CHANNEL_INSTANCE = bytes(range(0x60, 0x70))
ORDERED_CHANNEL, SPLIT_CHANNEL, FILLER_CHANNEL = 1, 2, 7
ORDERED = 60
# Mostly one piece, some split into several: order holds across both.
ORDERED_MESSAGES = [b"%03d:" % i + bytes([i]) * ((i * 211) % 3000) for i in range(ORDERED)]
SPLIT = bytes((i * 7 + i // 1000) & 0xFF for i in range(100 * 1000))
PLAIN = b"plain from tarn itself"


def stopped():
    readable, _, _ = select.select([sys.stdin], [], [], 0)
    return readable and not sys.stdin.readline()


def drive(lib, ch):
    """One frame: waits for a message or the next resend (at most 20 ms),
    then updates."""
    lib.wait_message(min(ch.time_until_due(), 0.02))
    ch.update()


def channels_host(receive, send):
    report = {"notices": [], "plain": [], "echoed": {}, "ended": None, "stats": None}
    with tarn.Library() as lib:
        lib.set_ports(receive, send)
        lib.init_tcpip()
        lib.host_session(tarn.SessionDesc.make(CHANNEL_APP, CHANNEL_INSTANCE, max_players=4))
        with tarn.Channels(Role.HOST) as ch:
            print("ready", flush=True)
            while not stopped():
                drive(lib, ch)
                arrival = ch.receive()
                while arrival is not None:
                    if arrival.what == Received.NOTICE:
                        report["notices"].append([arrival.notice.name, arrival.value])
                        if arrival.notice == tarn.Notice.PLAYER_DESTROYED:
                            try:
                                ch.stats(arrival.value)
                            except tarn.TarnError as error:
                                report["ended"] = error.name
                    elif arrival.what == Received.PLAIN:
                        report["plain"].append([arrival.peer, arrival.data.hex()])
                        lib.send_to_client(b"plain reply:" + arrival.data, arrival.peer)
                    elif arrival.channel != FILLER_CHANNEL:
                        ch.send(arrival.peer, arrival.channel, arrival.kind, arrival.data)
                        key = "%d/%s" % (arrival.channel, arrival.kind.name)
                        report["echoed"][key] = report["echoed"].get(key, 0) + 1
                        figures = ch.stats(arrival.peer)
                        report["stats"] = [figures.messagesReceived, figures.bytesReceived]
                    arrival = ch.receive()
                ch.update()  # the echoes leave now
        lib.close_session()
    print(json.dumps(report), flush=True)


def channels_client(receive, send):
    report = {"errors": {}}
    with client_library(receive, send) as lib:
        found = lib.find_sessions(CHANNEL_APP, seconds=10, enough=lambda sessions: sessions)
        join = tarn.SessionDesc.make(CHANNEL_APP, bytes(found[0].instanceGuid))
        wait_for("join", lambda: lib.join_session(join))
        player = lib.create_player("channel player")
        report["player"] = player
        with tarn.Channels(Role.CLIENT) as ch:
            lib.send_to_server(PLAIN)  # as a peer without channels sends
            for message in ORDERED_MESSAGES:
                ch.send(HOST_PEER, ORDERED_CHANNEL, Kind.RELIABLE_ORDERED, message)
            ch.send(HOST_PEER, SPLIT_CHANNEL, Kind.RELIABLE, SPLIT)
            ch.update()
            got = {"ordered": [], "split": [], "plain": [], "other": []}

            def step():
                drive(lib, ch)
                arrival = ch.receive()
                while arrival is not None:
                    if arrival.what == Received.PLAIN:
                        got["plain"].append(arrival.data.decode())
                    elif arrival.what == Received.MESSAGE and arrival.channel == ORDERED_CHANNEL:
                        got["ordered"].append(arrival.data == ORDERED_MESSAGES[len(got["ordered"])])
                    elif arrival.what == Received.MESSAGE and arrival.channel == SPLIT_CHANNEL:
                        got["split"].append([arrival.kind.name, len(arrival.data), arrival.data == SPLIT])
                    else:
                        got["other"].append(repr(arrival))
                    arrival = ch.receive()
                return len(got["ordered"]) == ORDERED and got["split"] and got["plain"]

            wait_for("echoes", step, seconds=30)
            report.update(got)
            figures = ch.stats()
            report["stats"] = {name: getattr(figures, name) for name, _ in type(figures)._fields_}
            for name, call in (
                    ("channel", lambda: ch.send(HOST_PEER, tarn.channels.CHANNELS, Kind.RELIABLE, b"x")),
                    ("kind", lambda: ch.send(HOST_PEER, 0, 4, b"x")),
                    ("piece size", lambda: ch.set_piece_size(tarn.channels.MIN_PIECE_SIZE - 1)),
                    ("too long", lambda: ch.send(HOST_PEER, 0, Kind.UNRELIABLE,
                                                 bytes(tarn.channels.MAX_MESSAGE + 1)))):
                try:
                    call()
                    report["errors"][name] = "none"
                except tarn.TarnError as error:
                    report["errors"][name] = error.name
            # Reliable messages with no update between them: the queue
            # refuses one long before memory would grow without bound.
            chunk, queued = bytes(64 * 1024), 0
            try:
                while queued < 1000:
                    ch.send(HOST_PEER, FILLER_CHANNEL, Kind.RELIABLE, chunk)
                    queued += 1
                report["queue_full"] = ["none", queued]
            except tarn.TarnError as error:
                report["queue_full"] = [error.name, queued]
        lib.destroy_player(player)
        lib.close_session()
    print(json.dumps(report), flush=True)


if __name__ == "__main__":
    role, receive_port, send_port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    {"host": host, "client": client, "raising": raising, "channels-host": channels_host,
     "channels-client": channels_client}[role](receive_port, send_port)
