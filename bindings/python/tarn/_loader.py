"""Finding and loading the shared library, and the prototypes of its
functions, the 24 of the original interface plus tarn_WaitForMessage (every
one cdecl, every one returning a 32-bit result code)."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from typing import List, Optional, Tuple, Union

from ._records import PlayerDesc, SessionDesc

# The file names of the library on each system, as the build writes them.
if sys.platform == "win32":
    _FILE_NAMES = ("tarn.dll",)
elif sys.platform == "darwin":
    _FILE_NAMES = ("libtarn.dylib",)
else:
    _FILE_NAMES = ("libtarn.so.0", "libtarn.so")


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
    failures = []
    for where, candidate in _candidates(path):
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
        missing = [name for name in _PROTOTYPES if not hasattr(lib, name)]
        if missing:
            failures.append("%s (%s) is no tarn library: it lacks %s" % (candidate, where, ", ".join(missing)))
            continue
        for name, args in _PROTOTYPES.items():
            function = getattr(lib, name)
            function.argtypes = args
            function.restype = ctypes.c_uint32
        return lib
    raise LibraryNotFound("tarn: cannot load the library; tried:\n  %s\n%s"
                          % ("\n  ".join(failures), _hint()))
