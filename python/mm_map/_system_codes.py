"""The Windows error code behind a system text that the library recorded,
and the errno Python gives that code. The library hands out the text only;
its code is found again by the text."""

import ctypes
import errno
import functools
import re
import sys

try:
    from ._layer_texts import LAYER_MESSAGES
except ImportError:
    raise ImportError("mm_map: the table of the layer's texts is written by the build: import "
                      "the package of a build (build/<preset>/python), of an installed tree or "
                      "of a wheel, not the one in the source folder") from None

# The errno of each code as Python maps it on Windows, where a code it does
# not list becomes EINVAL. Two exceptions off Windows: there a name too long
# and a read-only file system are the system's own ENAMETOOLONG and EROFS,
# where Python on Windows gives those codes ENOENT and EACCES.
_ERRNO_OF_CODE = {
    2: errno.ENOENT, 3: errno.ENOENT, 4: errno.EMFILE, 5: errno.EACCES, 6: errno.EBADF,
    8: errno.ENOMEM, 19: errno.EACCES if sys.platform == "win32" else errno.EROFS,
    31: errno.EACCES, 32: errno.EACCES, 80: errno.EEXIST, 112: errno.ENOSPC,
    161: errno.ENOENT, 183: errno.EEXIST, 193: errno.ENOEXEC,
    206: errno.ENOENT if sys.platform == "win32" else errno.ENAMETOOLONG,
}
# The library's text for a code the system has no message for.
_UNKNOWN_CODE_TEXT = re.compile(r"System error (\d+)\.")


@functools.lru_cache(maxsize=None)
def _codes_by_text():
    # The texts of the library's own layer of kernel calls; on Windows the
    # system's texts of the same codes stand in their place.
    if sys.platform == "win32":
        # The system's own texts, in the language it formats them in;
        # FormatError strips the line break as the comparison does.
        return {ctypes.FormatError(code): code for code in LAYER_MESSAGES}
    return {text: code for code, text in LAYER_MESSAGES.items()}


@functools.lru_cache(maxsize=None)
def _note_starts():
    # The layer also records texts that say more than a code's own: each
    # opens with that text up to its first ":", or with all of it but its
    # final ".", then a ":".
    if sys.platform == "win32":
        return ()
    return tuple(((text.split(":", 1)[0] if ":" in text else text[:-1]) + ":", code)
                 for code, text in LAYER_MESSAGES.items())


def errno_of(code):
    """The errno Python gives the Windows error code; None for no code."""
    if code is None or code == 0:
        return None
    return _ERRNO_OF_CODE.get(code, errno.EINVAL)


def system_error(text):
    """(Windows error code, errno) of the recorded text; None for what the
    text does not tell."""
    text = text.rstrip()
    unknown = _UNKNOWN_CODE_TEXT.fullmatch(text)
    if unknown:
        code = int(unknown.group(1))
        return code, errno_of(code)
    code = _codes_by_text().get(text)
    if code is None:
        code = next((c for start, c in _note_starts() if text.startswith(start)), None)
    return code, errno_of(code)
