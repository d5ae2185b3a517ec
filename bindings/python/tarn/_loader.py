"""Finding and loading the shared libraries, and the prototypes of their
functions: tarn's, the 24 of the original interface plus tarn_WaitForMessage,
and those of tarn channels, which lies beside it (every one cdecl, every one
returning a 32-bit result code)."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from typing import Any, Dict, List, Optional, Tuple, Union

from ._records import PlayerDesc, SessionDesc

# The file names of the libraries on each system, as the build writes them.
if sys.platform == "win32":
    _FILE_NAMES = ("tarn.dll",)
    CHANNEL_FILE_NAMES = ("tarn_channels.dll",)
elif sys.platform == "darwin":
    _FILE_NAMES = ("libtarn.dylib",)
    CHANNEL_FILE_NAMES = ("libtarn_channels.dylib",)
else:
    _FILE_NAMES = ("libtarn.so.0", "libtarn.so")
    CHANNEL_FILE_NAMES = ("libtarn_channels.so.0", "libtarn_channels.so")


class LibraryNotFound(OSError):
    """The shared library could not be loaded; the message names every file
    tried and why each failed, and where to put the library."""


# void callback(SessionDesc* desc, uint32_t context), cdecl on every target.
ENUM_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.POINTER(SessionDesc), ctypes.c_uint32)

_u32 = ctypes.c_uint32
_p32 = ctypes.POINTER(ctypes.c_uint32)
_PROTOTYPES = {
    "tarn_Init": (),
    "tarn_Close": (),
    "tarn_InitTCPIP": (ctypes.c_char_p,),
    "tarn_CloseTCPIP": (),
    "tarn_SetPorts": (ctypes.c_uint16, ctypes.c_uint16),
    "tarn_SetDynamicPortUsage": (_u32,),
    "tarn_GetRecvPort": (_p32,),
    "tarn_EnableServerCompression": (_u32,),
    "tarn_EnableClientCompression": (_u32,),
    "tarn_EnableLogFile": (ctypes.c_char_p, _u32),
    "tarn_LoadIPFilterFile": (ctypes.c_char_p,),
    "tarn_EnumSessions": (ctypes.POINTER(SessionDesc), _u32, ENUM_CALLBACK, _u32, _u32),
    "tarn_StopEnumSessions": (),
    "tarn_JoinSession": (ctypes.POINTER(SessionDesc),),
    "tarn_CancelJoin": (),
    "tarn_HostSession": (ctypes.POINTER(SessionDesc),),
    "tarn_CloseSession": (),
    "tarn_CreatePlayer": (_p32, ctypes.POINTER(PlayerDesc), _u32),
    "tarn_DestroyPlayer": (_u32,),
    "tarn_GetPlayerName": (_u32, ctypes.POINTER(PlayerDesc)),
    "tarn_GetServerId": (_p32,),
    "tarn_GetMessage": (ctypes.POINTER(ctypes.c_uint8), _p32, _p32),
    "tarn_SendToClient": (ctypes.c_char_p, _u32, _u32),
    "tarn_SendToServer": (ctypes.c_char_p, _u32),
    "tarn_WaitForMessage": (_u32,),
}

# TarnchReceived and TarnchStats go by pointer; tarn.channels checks their layouts.
CHANNEL_PROTOTYPES = {
    "tarnch_Open": (_u32,),
    "tarnch_Close": (),
    "tarnch_SetPieceSize": (_u32,),
    "tarnch_Send": (_u32, _u32, _u32, ctypes.c_char_p, _u32),
    "tarnch_Update": (),
    "tarnch_GetTimeUntilDue": (_p32,),
    "tarnch_Receive": (ctypes.c_void_p, _u32, ctypes.c_void_p),
    "tarnch_GetStats": (_u32, ctypes.c_void_p),
}


PathText = Union[str, bytes, os.PathLike]

PACKAGE_FOLDER = os.path.dirname(os.path.abspath(__file__))


def _candidates(path: Optional[PathText]) -> List[Tuple[str, str]]:
    """(where, file) pairs in the order they are tried."""
    if path is not None:
        return [("the path given", os.fsdecode(path))]
    env = os.environ.get("TARN_LIBRARY")
    if env:
        return [("TARN_LIBRARY", env)]
    found: List[Tuple[str, str]] = []
    for folder in (PACKAGE_FOLDER, os.path.dirname(PACKAGE_FOLDER)):
        found += [("beside the package", os.path.join(folder, n)) for n in _FILE_NAMES]
    named = ctypes.util.find_library("tarn")
    for name in ((named,) if named else ()) + _FILE_NAMES:
        found.append(("the system's loader", name))
    return found


def _hint() -> str:
    return ("Set TARN_LIBRARY to the library's path (%s), or copy the library into %s"
            % (" or ".join(_FILE_NAMES), PACKAGE_FOLDER))


def load(path: Optional[PathText] = None) -> ctypes.CDLL:
    """The library as a ctypes.CDLL with its prototypes set: from path when
    given, else from TARN_LIBRARY when set, else beside the package, else
    wherever the system's loader finds it."""
    return _first_loading(_candidates(path), _PROTOTYPES, "tarn", _hint())


def load_channels(path: Optional[PathText] = None) -> ctypes.CDLL:
    """tarn channels as a ctypes.CDLL with its prototypes set: tarn's library
    first (found as load() finds it), then the channels library from path
    when given, else from the folder tarn's came from, else where the
    system's loader finds it (when tarn's came from there too). Loading
    tarn's first lets the channels library link to that very copy."""
    tarn = load()
    if path is not None:
        candidates = [("the path given", os.fsdecode(path))]
    else:
        folder = os.path.dirname(tarn._name)
        if folder:
            candidates = [("beside tarn's library", os.path.join(folder, n)) for n in CHANNEL_FILE_NAMES]
        else:
            candidates = [("the system's loader", n) for n in CHANNEL_FILE_NAMES]
    hint = ("Copy %s beside tarn's library %s (the build writes them into one folder)"
            % (" or ".join(CHANNEL_FILE_NAMES), tarn._name))
    return _first_loading(candidates, CHANNEL_PROTOTYPES, "tarn channels", hint)


def _first_loading(candidates: List[Tuple[str, str]], prototypes: Dict[str, Tuple[Any, ...]], what: str,
                   hint: str) -> ctypes.CDLL:
    failures = []
    for where, candidate in candidates:
        # A path (not a bare name for the system's loader) that is not there
        # says so in a few words.
        if os.sep in candidate and not os.path.exists(candidate):
            failures.append("%s (%s): no such file" % (candidate, where))
            continue
        try:
            lib = ctypes.CDLL(candidate)
        except OSError as error:
            failures.append("%s (%s): %s" % (candidate, where, error))
            continue
        missing = [name for name in prototypes if not hasattr(lib, name)]
        if missing:
            failures.append("%s (%s) is no %s library: it lacks %s" % (candidate, where, what, ", ".join(missing)))
            continue
        for name, args in prototypes.items():
            function = getattr(lib, name)
            function.argtypes = args
            function.restype = ctypes.c_uint32
        return lib
    raise LibraryNotFound("%s: cannot load the library; tried:\n  %s\n%s"
                          % (what, "\n  ".join(failures), hint))
