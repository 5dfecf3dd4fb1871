"""Names in and texts out, as the library's 8-bit strings."""

import os
import sys

# The library calls the ANSI forms of the Windows functions, which read
# names in the system's code page; elsewhere names are the file system's
# bytes, as os.fsencode makes them.
if sys.platform == "win32":
    _ENCODING, _ERRORS = "mbcs", "strict"
else:
    _ENCODING, _ERRORS = sys.getfilesystemencoding(), sys.getfilesystemencodeerrors()


def encode_name(name, what):
    """bytes for a char* argument; str, bytes or a path (for files)."""
    # str and bytes first: the test for a path is an ABC's, slow in a
    # function every open calls.
    if not isinstance(name, (str, bytes)):
        if not isinstance(name, os.PathLike):
            raise TypeError(f"{what} must be str, bytes or a path, not {type(name).__name__}")
        name = os.fspath(name)
    if isinstance(name, str):
        name = name.encode(_ENCODING, _ERRORS)
    # A C string would end at the NUL and open a name nobody asked for. (The
    # byte as an int: `b"\0" in name` first fails to read it as one.)
    if 0 in name:
        raise ValueError(f"{what} must not contain a NUL byte")
    return name


def decode_text(raw):
    """str of a char* result; None stays None."""
    if raw is None:
        return None
    return raw.decode(_ENCODING, _ERRORS)
