"""tarn for Python: the session layer for games over UDP/IPv4, through ctypes.

    import tarn
    with tarn.Library() as lib:
        lib.set_ports(3875, 3874)
        lib.init_tcpip("192.0.2.7")
        for desc in lib.find_sessions(b"my-game-app-guid", seconds=2):
            print(desc)

The library is found through TARN_LIBRARY (a path), then beside this
package, then through the system's loader; tarn channels (tarn.Channels,
tarn.channels) beside it. The names and values come from
the library's header (see _names.py); the records are checked against it when
this package is imported.
"""

from . import _names, channels
from ._library import CallbackError, Enumeration, Library, Message, Player, TarnError, result_name
from ._loader import LibraryNotFound
# Result, Notice and the header's constants without "TARN_": tarn.NO_PLAYER,
# tarn.MAX_PAYLOAD, ...
from ._names import *  # noqa: F401,F403
from ._records import PlayerDesc, SessionDesc
from .channels import Channels

__version__ = _names.VERSION
VERSION_INFO = _names.VERSION_INFO

__all__ = ["CallbackError", "Channels", "Enumeration", "Library", "LibraryNotFound", "Message", "Player",
           "PlayerDesc", "SessionDesc", "TarnError", "VERSION_INFO", "channels", "result_name"]
__all__ += _names.__all__
