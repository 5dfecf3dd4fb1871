"""The exception of a failed open: an OSError of the subclass that fits the
system's error, so that `except FileNotFoundError` catches a missing file."""

import sys

from ._system_codes import system_error
from .constants import ERR_NO_NAME, status_name

# What stands for the system's text when the library recorded none.
_STATUS_TEXTS = {ERR_NO_NAME: "shared mode needs a file name or a map name"}
# The characters of a name that a message shows.
_SHOWN_NAME_LIMIT = 80


class MmapError(OSError):
    """An open that failed: the library's status, its name and the system's
    text without its line break (the empty string when the library recorded
    none). errno, and on Windows winerror, are those of the system's error
    where the text tells it, else None; filename is the file or map name."""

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


def _shown(name):
    # A name of thousands of characters would bury the rest of the message.
    if len(name) <= _SHOWN_NAME_LIMIT:
        return repr(name)
    return f"{name[:_SHOWN_NAME_LIMIT]!r}... ({len(name)} characters)"


def open_error(status, system_text, what, name):
    """The MmapError for a failed open of `what` ("file", "named memory"),
    whose name is `name` (None for memory without one)."""
    # The system ends its texts with a line break, which a message has of
    # its own.
    system_text = system_text.rstrip("\r\n")
    code, number = system_error(system_text)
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
    target = what if name is None else f"{what} {_shown(name)}"
    error.message = f"cannot open {target}: {error.status_name} ({status}): {text}"
    return error
