"""tarn channels through the binding, against the real libraries: a host and
a client in two processes (peer.py), and the results that are errors."""

import json
import math
import os
import shutil
import subprocess
import sys

import pytest

import peer
import tarn
from tarn import _channel_names, _loader
from tarn.channels import Kind, Result, Role
from test_binding import HostProcess, run_peer


@pytest.fixture
def channel_host():
    h = HostProcess("channels-host")
    yield h
    h.close()


def test_a_host_and_a_client_exchange_ordered_split_and_plain_data_and_read_their_figures(channel_host):
    report = json.loads(run_peer("channels-client", channel_host.client_port, channel_host.port, timeout=60))
    hosted = channel_host.finish()
    player = report["player"]

    # Reliable and ordered, both ways: each echo arrived once, in order, whole.
    assert report["ordered"] == [True] * peer.ORDERED
    assert hosted["echoed"]["1/RELIABLE_ORDERED"] == peer.ORDERED
    # 100 kB, split into pieces both ways, arrives whole.
    assert report["split"] == [["RELIABLE", len(peer.SPLIT), True]]
    assert hosted["echoed"]["2/RELIABLE"] == 1
    # Data sent with tarn itself arrives as plain data, both ways.
    assert hosted["plain"] == [[player, peer.PLAIN.hex()]]
    assert report["plain"] == ["plain reply:" + peer.PLAIN.decode()]
    assert report["other"] == []
    # tarn's notices pass through unchanged; a player's destruction ends its
    # channel state.
    assert ["PLAYER_CREATED", player] in hosted["notices"]
    assert ["PLAYER_DESTROYED", player] in hosted["notices"]
    assert hosted["ended"] == "TARNCH_ERR_NO_SUCH_PEER"

    # The client's figures after the echoes, and the host's after the last.
    stats = report["stats"]
    messages = peer.ORDERED + 1
    message_bytes = sum(len(m) for m in peer.ORDERED_MESSAGES) + len(peer.SPLIT)
    assert stats["size"] >= 96
    # On loopback a round trip may well round to 0 ms.
    assert stats["srttMs"] < 5000 and stats["rttVarMs"] < 5000
    assert 0 < stats["rtoMs"] and stats["rtoMs"] >= stats["srttMs"]
    assert 0 <= stats["lossPercent"] <= 100
    assert stats["messagesSent"] >= messages and stats["messagesReceived"] == messages
    assert stats["bytesSent"] >= message_bytes and stats["bytesReceived"] == message_bytes
    assert stats["packetsSent"] > 0 and stats["packetsReceived"] > 0
    assert hosted["stats"] == [messages, message_bytes]

    assert report["errors"] == {"channel": "TARNCH_ERR_INVALID_PARAM", "kind": "TARNCH_ERR_INVALID_PARAM",
                                "piece size": "TARNCH_ERR_INVALID_PARAM", "too long": "TARNCH_ERR_TOO_LONG"}
    name, queued = report["queue_full"]
    assert name == "TARNCH_ERR_QUEUE_FULL" and 0 < queued < 1000


def test_the_channels_own_results_are_tarn_errors_with_their_codes():
    with pytest.raises(tarn.TarnError) as raised:
        tarn.Channels(3)
    assert raised.value.code is Result.ERR_INVALID_PARAM and raised.value.function == "tarnch_Open"
    with tarn.Channels(Role.HOST) as ch:  # the refused open left none open
        with pytest.raises(RuntimeError, match="one per process"):
            tarn.Channels(Role.CLIENT)
        assert ch.time_until_due() == math.inf  # no peer, nothing due
        calls = [
            (lambda: ch.send(tarn.FIRST_PLAYER_ID, tarn.channels.CHANNELS, Kind.RELIABLE, b"x"),
             Result.ERR_INVALID_PARAM, "tarnch_Send"),
            (lambda: ch.set_piece_size(tarn.channels.MAX_PIECE_SIZE + 1), Result.ERR_INVALID_PARAM,
             "tarnch_SetPieceSize"),
            (lambda: ch.send(tarn.FIRST_PLAYER_ID, 0, Kind.RELIABLE_ORDERED,
                             bytes(tarn.channels.MAX_RELIABLE_MESSAGE + 1)), Result.ERR_TOO_LONG, "tarnch_Send"),
            (lambda: ch.stats(tarn.FIRST_PLAYER_ID), Result.ERR_NO_SUCH_PEER, "tarnch_GetStats"),
        ]
        for call, code, function in calls:
            with pytest.raises(tarn.TarnError) as raised:
                call()
            assert (raised.value.code, raised.value.function) == (code, function)
            assert raised.value.name == "TARNCH_" + code.name and "(%d)" % code in str(raised.value)
        for bad in (-1, 1 << 32):
            with pytest.raises(ValueError, match="a channel is 0 to 4294967295"):
                ch.send(tarn.FIRST_PLAYER_ID, bad, Kind.RELIABLE, b"x")
        with pytest.raises(tarn.TarnError) as raised:
            ch.receive()  # tarn's own result, passed on: no Library is open
        assert raised.value.code is tarn.Result.ERR_NOT_INITIALIZED
    with pytest.raises(tarn.TarnError) as raised:
        ch.update()  # closed
    assert raised.value.code is Result.ERR_NOT_OPEN
    assert tarn.result_name(0x2004) == "TARNCH_ERR_QUEUE_FULL" and tarn.result_name(0x2008) == "result 8200"


def test_without_tarn_library_the_channels_beside_tarns_library_in_the_package_are_taken(tmp_path):
    package = tmp_path / "tarn"
    shutil.copytree(os.path.dirname(tarn.__file__), package, ignore=shutil.ignore_patterns("__pycache__"))
    folder = os.path.dirname(os.environ["TARN_LIBRARY"])
    shutil.copy(os.environ["TARN_LIBRARY"], package / _loader._FILE_NAMES[0])
    shutil.copy(os.path.join(folder, _loader.CHANNEL_FILE_NAMES[0]), package / _loader.CHANNEL_FILE_NAMES[0])
    env = {k: v for k, v in os.environ.items() if k not in ("TARN_LIBRARY", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(tmp_path)
    code = "import tarn; ch = tarn.Channels(tarn.channels.Role.HOST); print(ch._lib._name); ch.close()"
    loaded = subprocess.run([sys.executable, "-c", code], env=env, cwd=str(tmp_path), capture_output=True,
                            text=True, timeout=30)
    assert loaded.returncode == 0, loaded.stderr
    assert loaded.stdout.strip() == str(package / _loader.CHANNEL_FILE_NAMES[0])

    os.remove(package / _loader.CHANNEL_FILE_NAMES[0])
    missing = subprocess.run([sys.executable, "-c", code], env=env, cwd=str(tmp_path), capture_output=True,
                             text=True, timeout=30)
    assert missing.returncode != 0
    assert "%s (beside tarn's library): no such file" % (package / _loader.CHANNEL_FILE_NAMES[0]) in missing.stderr


def test_the_figures_read_a_record_that_the_header_lengthened_at_its_end_only():
    size, fields = _channel_names.STATS
    lengthened = (size + 8, fields + (("newerFigure", size, 8),))
    tarn.channels._check_leading_fields(tarn.channels.Stats, lengthened)
    moved = (size + 8, tuple((name, offset + (8 if name == "dropped" else 0), width)
                             for name, offset, width in fields) + (("newerFigure", size, 8),))
    with pytest.raises(ImportError, match=r"Stats\.dropped is 8 bytes at offset 88"):
        tarn.channels._check_leading_fields(tarn.channels.Stats, moved)
    with pytest.raises(ImportError, match=r"Stats is %d bytes here, but %d" % (size, size - 8)):
        tarn.channels._check_leading_fields(tarn.channels.Stats, (size - 8, fields[:-1]))
