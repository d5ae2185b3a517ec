"""The Python binding against the real library: a host and a client in two
processes, the records, the names, errors and the enumeration callback."""

import ctypes
import ctypes.util
import inspect
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import typing

import pytest

import tarn
from tarn import _loader, _names, _records

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "peer.py")


def free_port_pair():
    """Two UDP ports free now (the tests run alone in their network namespace)."""
    sockets = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(2)]
    try:
        for s in sockets:
            s.bind(("0.0.0.0", 0))
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def run_peer(role, receive, send, timeout=30):
    done = subprocess.run([sys.executable, PEER, role, str(receive), str(send)], capture_output=True,
                          text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr
    return done.stdout


class HostProcess:
    """peer.py host (or another hosting role) on a fresh port pair, ready once
    constructed."""

    def __init__(self, role="host"):
        self.port, self.client_port = free_port_pair()
        self.process = subprocess.Popen([sys.executable, PEER, role, str(self.port), str(self.client_port)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        ready = self.process.stdout.readline().strip()
        if ready != "ready":
            self.close()
            pytest.fail("the host did not start: " + self.process.stderr.read())

    def finish(self):
        """Ends the host and returns its report."""
        out, err = self.process.communicate("", timeout=30)
        assert self.process.returncode == 0, err
        return json.loads(out)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


@pytest.fixture
def host():
    h = HostProcess()
    yield h
    h.close()


def test_host_and_client_in_two_processes_exchange_data_and_records(host):
    listed = subprocess.run([sys.executable, "-m", "tarn", "list", "127.0.0.1", "--app",
                             b"binding-test-app".hex(), "--seconds", "2", "--port", str(host.client_port),
                             "--send-port", str(host.port)], capture_output=True, text=True, timeout=30)
    assert listed.returncode == 0, listed.stderr
    assert "INSTANCE" in listed.stdout.splitlines()[0]
    assert bytes(range(0x40, 0x50)).hex() in listed.stdout and " yes " in listed.stdout

    report = json.loads(run_peer("client", host.client_port, host.port))
    session = report["session"]
    assert session["size"] == tarn.SESSION_DESC_SIZE
    assert session["instance"] == bytes(range(0x40, 0x50)).hex()
    assert bytes.fromhex(session["appData"]).rstrip(b"\0") == b"a python-hosted session\x00\xff"
    assert session["appData2"] == bytes(range(16)).hex()
    assert session["flags"] == 0x102 | tarn.SESSION_PASSWORD_REQUIRED
    assert session["maxPlayers"] == 4
    assert session["password"] == ""  # a required password travels as zeros
    assert report["wrong_password"] == "TARN_ERR_WRONG_PASSWORD"
    assert report["player"] >= tarn.FIRST_PLAYER_ID
    assert report["echo"] == [report["server_id"], "echo:hello from python"]

    hosted = host.finish()
    assert hosted["players"][str(report["player"])] == ["gr\u00fcn player", bytes(range(200)).hex()]
    assert ["PLAYER_CREATED", report["player"]] in hosted["notices"]
    assert ["PLAYER_DESTROYED", report["player"]] in hosted["notices"]


def test_wait_message_is_true_for_a_waiting_message_and_false_at_its_time_out():
    with tarn.Library() as lib:
        with pytest.raises(tarn.TarnError) as raised:
            lib.wait_message(0)
        assert raised.value.code == tarn.Result.ERR_TCPIP_NOT_STARTED
        lib.set_ports(*free_port_pair())
        lib.init_tcpip()
        lib.host_session(tarn.SessionDesc.make(b"wait-binding-app", max_players=2))
        started = time.monotonic()
        assert lib.wait_message(0.2) is False
        assert 0.19 <= time.monotonic() - started < 2.0
        lib.destroy_player(lib.create_player("the host's own"))  # its notice waits now
        started = time.monotonic()
        assert lib.wait_message(float("inf")) is True and lib.wait_message(0) is True
        assert time.monotonic() - started < 1.0
        assert lib.get_message().notice is tarn.Notice.PLAYER_DESTROYED  # the wait took none
        assert lib.wait_message(0) is False
        for bad in (-0.001, float("nan")):
            with pytest.raises(ValueError, match="a time-out is 0 s or more"):
                lib.wait_message(bad)
        lib.close_session()


class _RecordedWait:
    """Stands in for the library: records the time-out of each wait."""

    def __init__(self):
        self.timeouts = []

    def tarn_WaitForMessage(self, ms):
        self.timeouts.append(ms)
        return tarn.Result.ERR_NO_MESSAGE


@pytest.mark.parametrize("seconds, ms", [
    (0, 0), (0.0004, 1), (0.2, 200), (1.5, 1500), (4294967.295, 0xFFFFFFFF), (1e10, 0xFFFFFFFF),
    (float("inf"), 0xFFFFFFFF)])
def test_wait_message_passes_its_time_out_in_whole_milliseconds(seconds, ms):
    lib = tarn.Library()
    lib._lib = _RecordedWait()
    assert lib.wait_message(seconds) is False
    assert lib._lib.timeouts == [ms]


def test_a_callback_that_raises_is_reported_and_calls_from_inside_are_refused(host):
    report = json.loads(run_peer("raising", host.client_port, host.port))
    assert report["raised"] == ["ValueError", "a callback's own fault"]
    assert report["calls_after_raise"] == 1
    assert report["refused"] == "TARN_ERR_ENUM_RUNNING"


def test_an_error_surfaces_as_tarn_error_with_its_name():
    with tarn.Library() as lib:
        with pytest.raises(tarn.TarnError) as raised:
            lib.send_to_server(b"nobody listens")
        assert raised.value.code == tarn.Result.ERR_TCPIP_NOT_STARTED
        assert raised.value.name == "TARN_ERR_TCPIP_NOT_STARTED"
        assert "tarn_SendToServer" in str(raised.value) and "(512)" in str(raised.value)
        bad = tarn.SessionDesc.make(b"x" * 16)
        bad.size = 255
        lib.init_tcpip("127.0.0.1")
        with pytest.raises(tarn.TarnError) as raised:
            lib.host_session(bad)
        assert raised.value.code == tarn.Result.ERR_BAD_DESC_SIZE
        assert lib.close_tcpip() is None
    assert str(tarn.TarnError(7777)) == "result 7777 (7777)"


def test_one_library_is_open_at_a_time():
    with tarn.Library():
        with pytest.raises(RuntimeError):
            tarn.Library().init()


def test_records_round_trip_through_their_bytes():
    d = tarn.SessionDesc.make(b"A" * 16, b"I" * 16, max_players=9, password="pw", app_data=b"\x01\x02",
                              app_data2=b"\xff" * 16, flags=0x80000001)
    raw = bytes(d)
    assert len(raw) == 256
    assert raw[0:4] == (256).to_bytes(4, "little") and raw[4:8] == (0x80000001).to_bytes(4, "little")
    assert raw[8:12] == (9).to_bytes(4, "little")
    assert raw[16:18] == b"\x01\x02" and raw[144:147] == b"pw\0"
    assert raw[208:224] == b"I" * 16 and raw[224:240] == b"A" * 16 and raw[240:256] == b"\xff" * 16
    again = tarn.SessionDesc.from_buffer_copy(raw)
    assert bytes(again) == raw and bytes(again.copy()) == raw
    with pytest.raises(ValueError, match="appData2"):
        tarn.SessionDesc.make(b"A" * 16, app_data2=b"x" * 17)
    assert ctypes.sizeof(tarn.PlayerDesc) == (136 if ctypes.sizeof(ctypes.c_void_p) == 4 else 144)


def test_a_record_of_another_layout_fails_with_its_name():
    class SessionDesc(ctypes.Structure):
        _fields_ = [("size", ctypes.c_uint32), ("flags", ctypes.c_uint16)]

    with pytest.raises(ImportError, match=r"SessionDesc is 8 bytes here, but 256 in tarn\.h"):
        _records.check_layout(SessionDesc, _names.SESSION_DESC)
    moved = (256, tuple((name, offset + (4 if name == "appData2" else 0), width)
                        for name, offset, width in _names.SESSION_DESC[1]))
    with pytest.raises(ImportError, match=r"SessionDesc\.appData2 is 16 bytes at offset 240"):
        _records.check_layout(tarn.SessionDesc, moved)


def test_names_and_version_come_from_the_header():
    assert tarn.__version__ == "%d.%d.%d" % tarn.VERSION_INFO
    assert all(getattr(tarn, name) is getattr(_names, name) for name in _names.__all__)
    assert tarn.result_name(4) == "TARN_ERR_NO_SESSION" and tarn.result_name(16) == "result 16"
    message = tarn.Message(0, b"\x50\x10\x08\x00\x01\x00\x01\x00")
    assert message.notice is tarn.Notice.PLAYER_CREATED and message.value == 0x10001
    assert tarn.Message(0x10000, b"data").notice is None


def test_a_wrong_library_path_names_the_file_tried(monkeypatch, tmp_path):
    missing = tmp_path / "no" / "libtarn.so"
    monkeypatch.setenv("TARN_LIBRARY", str(missing))
    with pytest.raises(tarn.LibraryNotFound, match=str(missing).replace(".", r"\.") + r" \(TARN_LIBRARY\)"):
        tarn.Library()
    stranger = tmp_path / "libother.so"
    stranger.write_bytes(b"not a library")
    with pytest.raises(tarn.LibraryNotFound, match="libother"):
        tarn.Library(stranger)


def test_without_tarn_library_the_library_beside_the_package_is_taken(tmp_path):
    package = tmp_path / "tarn"
    shutil.copytree(os.path.dirname(tarn.__file__), package, ignore=shutil.ignore_patterns("__pycache__"))
    beside = package / _loader._FILE_NAMES[0]
    shutil.copy(os.environ["TARN_LIBRARY"], beside)
    env = {k: v for k, v in os.environ.items() if k != "TARN_LIBRARY"}
    env["PYTHONPATH"] = str(tmp_path)
    loaded = subprocess.run([sys.executable, "-c", "import tarn; print(tarn.Library()._lib._name)"], env=env,
                            cwd=str(tmp_path), capture_output=True, text=True, timeout=30)
    assert loaded.returncode == 0, loaded.stderr
    assert loaded.stdout.strip() == str(beside)


def test_without_any_library_the_tool_says_where_it_looked_and_what_to_set(tmp_path):
    if ctypes.util.find_library("tarn"):
        pytest.skip("a tarn library is installed where the system's loader finds it")
    env = {k: v for k, v in os.environ.items() if k not in ("TARN_LIBRARY", "LD_LIBRARY_PATH")}
    listed = subprocess.run([sys.executable, "-m", "tarn", "list", "127.0.0.1", "--seconds", "0"], env=env,
                            cwd=str(tmp_path), capture_output=True, text=True, timeout=30)
    assert listed.returncode == 2
    assert "Traceback" not in listed.stderr
    beside = os.path.join(os.path.dirname(tarn.__file__), _loader._FILE_NAMES[0])
    assert beside + " (beside the package): no such file" in listed.stderr
    assert "TARN_LIBRARY" in listed.stderr and listed.stdout == ""


@pytest.mark.parametrize("call, message", [
    (lambda lib: lib.set_ports(70000, 5000), "a receive port is 0 to 65535, not 70000"),
    (lambda lib: lib.set_ports(5000, -1), "a send port is 0 to 65535, not -1"),
    (lambda lib: lib.destroy_player(-1), "a PlayerId is 0 to 4294967295, not -1"),
    (lambda lib: lib.get_player_name(1 << 32), "a PlayerId is 0 to 4294967295, not 4294967296"),
    (lambda lib: lib.send_to_client(b"x", 1 << 32), "a PlayerId"),
    (lambda lib: lib.create_player("p", flags=-1), "flags is 0 to 4294967295, not -1"),
    (lambda lib: tarn.SessionDesc.make(b"A" * 16, max_players=1 << 32), "max_players"),
    (lambda lib: tarn.SessionDesc.make(b"A" * 16, flags=-1), "flags"),
], ids=["receive port", "send port", "destroyed", "named", "sent to", "player flags", "max_players",
        "session flags"])
def test_an_integer_that_its_c_parameter_cannot_hold_raises_value_error(call, message):
    with tarn.Library() as lib:
        with pytest.raises(ValueError, match=message):
            call(lib)
        lib.set_ports(65535, 0)  # the ends of the range pass
        with pytest.raises(TypeError):
            lib.set_ports(3874.5, 3874)


def test_the_installed_package_is_typed():
    assert os.path.isfile(os.path.join(os.path.dirname(tarn.__file__), "py.typed"))
    for owner in (tarn.Library, tarn.Enumeration, tarn.SessionDesc, tarn.Message, tarn.Channels,
                  tarn.channels.Arrival):
        for name, member in vars(owner).items():
            function = member.fget if isinstance(member, property) else getattr(member, "__func__", member)
            public = not name.startswith("_") or name in ("__init__", "__enter__", "__exit__")
            if not public or not callable(function):
                continue
            hints = typing.get_type_hints(function)
            unhinted = [p for p in inspect.signature(function).parameters
                        if p not in hints and p not in ("self", "cls")]
            assert not unhinted and "return" in hints, "%s.%s lacks hints for %s" % (
                owner.__name__, name, unhinted or "its result")
