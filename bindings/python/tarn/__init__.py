"""tarn for Python: the session layer for games over UDP/IPv4, through ctypes.

    import tarn
    with tarn.Library() as lib:
        lib.set_ports(3875, 3874)
        lib.init_tcpip("192.0.2.7")
        for desc in lib.find_sessions(b"my-game-app-guid", seconds=2):
            print(desc)

The library is found through TARN_LIBRARY (a path), then beside this
package, then through the system's loader. The names and values come from
the library's header (see _names.py); the records are checked against it when
this package is imported.
"""

from . import _names
from ._library import (CallbackError, Enumeration, Library, Message, Notice, Player, Result, TarnError,
                       result_name)
from ._loader import LibraryNotFound
from ._records import PlayerDesc, SessionDesc

__version__ = _names.VERSION
VERSION_INFO = _names.VERSION_INFO

# The header's constants without "TARN_": tarn.NO_PLAYER, tarn.MAX_PAYLOAD, ...
globals().update({name[len("TARN_"):]: value for name, value in _names.CONSTANTS.items()})

__all__ = ["CallbackError", "Enumeration", "Library", "LibraryNotFound", "Message", "Notice", "Player",
           "PlayerDesc", "Result", "SessionDesc", "TarnError", "VERSION_INFO", "result_name"] + [
               name[len("TARN_"):] for name in _names.CONSTANTS]
