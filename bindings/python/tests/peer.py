"""The processes of the binding's tests: the library is one per process, so a
host and a client each run here, on their own.

    peer.py host RECEIVE SEND     hosts, prints "ready", echoes data as
                                  b"echo:" + data, and reports the player's
                                  name, data and notices as JSON on stdin EOF
    peer.py client RECEIVE SEND   enumerates, joins, creates a player, sends,
                                  awaits the echo, leaves; prints JSON
    peer.py raising RECEIVE SEND  enumerates with a callback that raises, and
                                  with one that calls the library from inside
"""

import contextlib
import json
import select
import sys
import time

import tarn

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
        while True:
            readable, _, _ = select.select([sys.stdin], [], [], 0)
            if readable and not sys.stdin.readline():
                break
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


if __name__ == "__main__":
    role, receive_port, send_port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    {"host": host, "client": client, "raising": raising}[role](receive_port, send_port)
