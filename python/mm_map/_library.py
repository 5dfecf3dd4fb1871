"""Finding and loading the shared library, and the prototype of each of its
fourteen functions."""

import ctypes
import os
import sys
from pathlib import Path

# The library and its companions under the names the loader binds: a wheel
# carries these files inside the package.
if sys.platform == "win32":
    NATIVE_FILES = ("mm_map.dll", "hashkit.dll", "sysident.dll")
else:
    NATIVE_FILES = ("libmm_map.so.1", "libhashkit.so.1", "libsysident.so.1")
LIBRARY_FILE = NATIVE_FILES[0]

_PACKAGE_DIR = Path(__file__).resolve().parent
# Where cmake --install puts the library beside this package: natively
# lib/ of lib/python3/dist-packages/mm_map, in the Windows package bin/ beside
# python/mm_map.
if sys.platform == "win32":
    _INSTALL_TREE_DIR = _PACKAGE_DIR.parent.parent / "bin"
else:
    _INSTALL_TREE_DIR = _PACKAGE_DIR.parent.parent.parent
# A build's own copy of the package, build/<preset>/python/mm_map, beside the
# build's bin/.
_BUILD_TREE_BIN = _PACKAGE_DIR.parent.parent / "bin"


def _candidates():
    """MM_MAP_LIBRARY alone when set; else inside the package (a wheel),
    the install tree, the build tree, and last the bare name for the
    system's loader."""
    chosen = os.environ.get("MM_MAP_LIBRARY")
    if chosen:
        return [chosen]
    found = [str(d / LIBRARY_FILE) for d in (_PACKAGE_DIR, _INSTALL_TREE_DIR, _BUILD_TREE_BIN)
             if (d / LIBRARY_FILE).is_file()]
    return found + [LIBRARY_FILE]


def _declare(lib):
    handle = ctypes.c_void_p
    text = ctypes.c_char_p
    u32 = ctypes.c_uint32
    prototypes = {
        "mmap_create_handle": (handle, []),
        "mmap_destroy_handle": (None, [handle]),
        "mmap_set_file_name": (None, [handle, text]),
        "mmap_get_file_name": (text, [handle]),
        "mmap_set_map_name": (None, [handle, text]),
        "mmap_get_map_name": (text, [handle]),
        "mmap_set_size": (u32, [handle, u32]),
        "mmap_get_size": (u32, [handle]),
        "mmap_set_mode": (u32, [handle, u32]),
        "mmap_get_mode": (u32, [handle]),
        "mmap_get_base_address": (ctypes.c_void_p, [handle]),
        "mmap_get_last_system_error": (text, [handle]),
        "mmap_open": (ctypes.c_int32, [handle]),
        "mmap_open_ex": (ctypes.c_int32, [handle, u32]),
    }
    for name, (restype, argtypes) in prototypes.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def load():
    """The library with its prototypes declared; OSError naming every place
    tried when none loads."""
    failures = []
    for candidate in _candidates():
        try:
            # CDLL: the functions use the C calling convention, on 32-bit
            # Windows too. Given a full path, Python's loader also looks
            # beside the DLL for its companions hashkit.dll and sysident.dll.
            return _declare(ctypes.CDLL(candidate))
        except OSError as error:
            failures.append(f"{candidate}: {error}")
    raise OSError("cannot load the mm_map library (set MM_MAP_LIBRARY to its path):\n  "
                  + "\n  ".join(failures))
