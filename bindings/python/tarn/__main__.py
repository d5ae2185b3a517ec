"""python -m tarn list HOST: the sessions that a host offers, as `tarn list`
prints them; an example of the binding in use."""

from __future__ import annotations

import argparse
import sys
from typing import List, Optional, Sequence

from . import Library, LibraryNotFound, TarnError

# The application identifier of the `tarn` tool, so that `tarn host` is found.
TOOL_APPLICATION = b"tarn-tool-app-01"
DEFAULT_PORT = 3874


def _guid(text: str) -> bytes:
    digits = text.replace("-", "").strip("{}")
    try:
        value = bytes.fromhex(digits)
    except ValueError:
        value = b""
    if len(value) != 16:
        raise argparse.ArgumentTypeError("an application identifier is 32 hexadecimal digits")
    return value


def _port(text: str) -> int:
    value = int(text)
    if not 0 <= value <= 65535:
        raise argparse.ArgumentTypeError("a port is 0 to 65535")
    return value


def _text(field: Sequence[int]) -> str:
    raw = bytes(field).split(b"\0", 1)[0]
    return "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in raw)


def list_sessions(args: argparse.Namespace) -> int:
    with Library() as lib:
        lib.set_ports(args.port, args.send_port)
        lib.init_tcpip(args.host)
        found = lib.find_sessions(args.app, seconds=args.seconds)
    if not found:
        print("tarn: no session found at %s within %g s" % (args.host, args.seconds), file=sys.stderr)
        return 4
    print("%-16s %-32s %-9s %-8s %s" % ("ADDRESS", "INSTANCE", "PLAYERS", "PASSWORD", "DATA"))
    for d in found:
        print("%-16s %-32s %-9s %-8s %s" % (args.host, bytes(d.instanceGuid).hex(),
                                            "%d/%d" % (d.currentPlayers, d.maxPlayers),
                                            "yes" if d.requires_password else "no", _text(d.appData)))
    return 0


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m tarn", description="tarn from Python")
    commands = parser.add_subparsers(dest="command", required=True)
    listing = commands.add_parser("list", help="ask HOST for its sessions and print them")
    listing.add_argument("host", metavar="HOST")
    listing.add_argument("--app", type=_guid, default=TOOL_APPLICATION,
                         help="the application identifier (32 hexadecimal digits; the tool's by default)")
    listing.add_argument("--seconds", type=float, default=3.0, help="how long to ask (3)")
    listing.add_argument("--port", type=_port, default=DEFAULT_PORT, help="the receive port (3874)")
    listing.add_argument("--send-port", type=_port, default=DEFAULT_PORT,
                         help="the host's receive port (3874)")
    args = parser.parse_args(argv)
    try:
        return list_sessions(args)
    except LibraryNotFound as error:
        # Says every file tried and where the library goes: no traceback.
        print(error, file=sys.stderr)
        return 2
    except TarnError as error:
        print("tarn: %s" % error, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
