"""The Windows error code behind a system text that the library recorded,
and the errno Python gives that code. The library hands out the text only;
its code is found again by the text."""

import ctypes
import errno
import functools
import re
import sys

# The codes an open can record: the errno of each as Python maps it on
# Windows (where a code it does not list becomes EINVAL), and the text of
# the library's own layer of kernel calls on other systems.
_CODES = (
    (2, errno.ENOENT, "The file does not exist."),  # ERROR_FILE_NOT_FOUND
    (3, errno.ENOENT, "A directory of the path does not exist."),  # ERROR_PATH_NOT_FOUND
    (4, errno.EMFILE, "Too many files are open."),  # ERROR_TOO_MANY_OPEN_FILES
    (5, errno.EACCES, "Access was refused."),  # ERROR_ACCESS_DENIED
    (6, errno.EBADF, "The handle is not valid."),  # ERROR_INVALID_HANDLE
    (8, errno.ENOMEM, "There is not enough memory for this operation."),  # ERROR_NOT_ENOUGH_MEMORY
    (14, errno.EINVAL, "Out of memory."),  # ERROR_OUTOFMEMORY
    (31, errno.EACCES, "The system could not complete the operation."),  # ERROR_GEN_FAILURE
    (32, errno.EACCES,
     "The file is in use by an opener that does not share it."),  # ERROR_SHARING_VIOLATION
    (80, errno.EEXIST, "The file exists already."),  # ERROR_FILE_EXISTS
    (87, errno.EINVAL, "A parameter is not valid."),  # ERROR_INVALID_PARAMETER
    (112, errno.ENOSPC, "The disk is full."),  # ERROR_DISK_FULL
    (161, errno.ENOENT, "The path name is not valid."),  # ERROR_BAD_PATHNAME
    (183, errno.EEXIST, "The object exists already."),  # ERROR_ALREADY_EXISTS
    (206, errno.ENOENT, "The name is too long."),  # ERROR_FILENAME_EXCED_RANGE
    (223, errno.EINVAL, "The file is too large."),  # ERROR_FILE_TOO_LARGE
    (1006, errno.EINVAL,
     "The file cannot be mapped: it is empty or not valid."),  # ERROR_FILE_INVALID
    (1455, errno.EINVAL, "The commit limit has been reached."),  # ERROR_COMMITMENT_LIMIT
)
# The layer of kernel calls also records texts that say more than a code's
# own: each begins with that text, its final "." made a ":", or with one
# of these.
_NOTE_STARTS = (
    (32, "The named object is being made or removed by another process"),
    (1006, "The named object is a mapping of the file that was at "),
)
_ERRNO_OF_CODE = {code: number for code, number, _ in _CODES}
# The library's text for a code the system has no message for.
_UNKNOWN_CODE_TEXT = re.compile(r"System error (\d+)\.")


@functools.lru_cache(maxsize=None)
def _codes_by_text():
    if sys.platform == "win32":
        # The system's own texts, in the language it formats them in;
        # FormatError strips the line break as the comparison does.
        return {ctypes.FormatError(code): code for code in _ERRNO_OF_CODE}
    return {text: code for code, _, text in _CODES}


@functools.lru_cache(maxsize=None)
def _note_starts():
    if sys.platform == "win32":
        return ()
    return tuple((text[:-1] + ":", code) for code, _, text in _CODES) + \
        tuple((start, code) for code, start in _NOTE_STARTS)


def system_code(text):
    """The Windows error code of the recorded text, or None."""
    text = text.rstrip()
    unknown = _UNKNOWN_CODE_TEXT.fullmatch(text)
    if unknown:
        return int(unknown.group(1))
    code = _codes_by_text().get(text)
    if code is None:
        code = next((c for start, c in _note_starts() if text.startswith(start)), None)
    return code


def errno_of(code):
    """The errno Python gives the Windows error code; None for no code."""
    if code is None:
        return None
    return _ERRNO_OF_CODE.get(code, errno.EINVAL)
