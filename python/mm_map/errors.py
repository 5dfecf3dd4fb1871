"""The exception of a failed open: an OSError of the subclass that fits the
system's error, so that `except FileNotFoundError` catches a missing file."""

import sys

from ._system_codes import errno_of, system_code
from .constants import ERR_NO_NAME, status_name

# What stands for the system's text when the library recorded none.
_STATUS_TEXTS = {ERR_NO_NAME: "shared mode needs a file name or a map name"}


class MmapError(OSError):
    """An open that failed: the library's status, its name and the system's
    text (the empty string when the library recorded none). errno, and on
    Windows winerror, are those of the system's error where the text tells
    it, else None; filename is the file or map name."""

    def __str__(self):
        return self.message


class MmapFileNotFoundError(MmapError, FileNotFoundError):
    pass


class MmapPermissionError(MmapError, PermissionError):
    pass


class MmapFileExistsError(MmapError, FileExistsError):
    pass


class MmapNotADirectoryError(MmapError, NotADirectoryError):
    pass


_CLASS_OF_BUILTIN = {
    FileNotFoundError: MmapFileNotFoundError,
    PermissionError: MmapPermissionError,
    FileExistsError: MmapFileExistsError,
    NotADirectoryError: MmapNotADirectoryError,
}


def open_error(status, system_text, target, name):
    """The MmapError for a failed open of `target` ("file 'x'"), whose name
    is `name` (None for memory without one)."""
    code = system_code(system_text)
    number = errno_of(code)
    # Python's own choice of subclass for the errno, as OSError(errno, ...)
    # makes it.
    builtin = type(OSError(number, "")) if number is not None else OSError
    cls = _CLASS_OF_BUILTIN.get(builtin, MmapError)
    text = system_text.strip() or _STATUS_TEXTS.get(status, "no system text")
    # On Windows OSError takes errno from winerror, as for its own errors.
    winerror = code if sys.platform == "win32" else None
    error = cls(number, text, name, winerror)
    error.status = status
    error.status_name = status_name(status)
    error.system_text = system_text
    error.message = f"cannot open {target}: {error.status_name} ({status}): {text}"
    return error
