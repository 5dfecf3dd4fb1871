"""The Windows error code behind a system text that the library recorded,
and the errno Python gives that code. The library hands out the text only;
its code is found again by the text."""

import ctypes
import errno
import functools
import os
import re
import sys

# The texts of the library's own layer of kernel calls, by code, as that
# layer's list of messages has them (a test holds the two together). On
# Windows the system's texts of the same codes stand in their place.
LAYER_MESSAGES = {
    0: "No error.",  # ERROR_SUCCESS
    2: "The file does not exist.",  # ERROR_FILE_NOT_FOUND
    3: "A directory of the path does not exist.",  # ERROR_PATH_NOT_FOUND
    4: "Too many files are open.",  # ERROR_TOO_MANY_OPEN_FILES
    5: "Access was refused.",  # ERROR_ACCESS_DENIED
    6: "The handle is not valid.",  # ERROR_INVALID_HANDLE
    8: "There is not enough memory for this operation.",  # ERROR_NOT_ENOUGH_MEMORY
    14: "Out of memory.",  # ERROR_OUTOFMEMORY
    19: "The media is write protected: the file system is read-only.",  # ERROR_WRITE_PROTECT
    31: "The system could not complete the operation.",  # ERROR_GEN_FAILURE
    32: "The file is in use by an opener that does not share it: open every handle of it with "
        "MMAP_MODE_SHARED.",  # ERROR_SHARING_VIOLATION
    50: "The request is not supported for this kind of file.",  # ERROR_NOT_SUPPORTED
    80: "The file exists already.",  # ERROR_FILE_EXISTS
    87: "A parameter is not valid.",  # ERROR_INVALID_PARAMETER
    112: "The disk is full.",  # ERROR_DISK_FULL
    122: "The buffer is too small.",  # ERROR_INSUFFICIENT_BUFFER
    126: "No module of that name is loaded.",  # ERROR_MOD_NOT_FOUND
    127: "The module has no procedure of that name.",  # ERROR_PROC_NOT_FOUND
    161: "The path name is not valid.",  # ERROR_BAD_PATHNAME
    183: "The object exists already.",  # ERROR_ALREADY_EXISTS
    193: "%1 is not a program this system can run.",  # ERROR_BAD_EXE_FORMAT
    206: "The name is too long.",  # ERROR_FILENAME_EXCED_RANGE
    223: "The file is too large.",  # ERROR_FILE_TOO_LARGE
    317: "The system has no message for this code.",  # ERROR_MR_MID_NOT_FOUND
    487: "The address is not the start of a mapped view.",  # ERROR_INVALID_ADDRESS
    1006: "The file cannot be mapped: it is empty or not valid.",  # ERROR_FILE_INVALID
    1132: "The offset is not a multiple of the allocation granularity.",  # ERROR_MAPPED_ALIGNMENT
    1455: "The commit limit has been reached.",  # ERROR_COMMITMENT_LIMIT
}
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
# The layer also records texts that say more than a code's own: each begins
# with that text, its final "." made a ":", or with one of these.
NOTE_STARTS = (
    (32, "The named object is being made or removed by another process"),
    (1006, "The named object is a mapping of the file that was at "),
)
# A directory of named objects that cannot be used: its code is made from
# the errno, whose text ends the note.
_DIRECTORY_NOTE = re.compile(r"The directory of named objects .* cannot be used: (.+)\.")
# The library's text for a code the system has no message for.
_UNKNOWN_CODE_TEXT = re.compile(r"System error (\d+)\.")


@functools.lru_cache(maxsize=None)
def _codes_by_text():
    if sys.platform == "win32":
        # The system's own texts, in the language it formats them in;
        # FormatError strips the line break as the comparison does.
        return {ctypes.FormatError(code): code for code in LAYER_MESSAGES}
    return {text: code for code, text in LAYER_MESSAGES.items()}


@functools.lru_cache(maxsize=None)
def _note_starts():
    if sys.platform == "win32":
        return ()
    return tuple((text[:-1] + ":", code) for code, text in LAYER_MESSAGES.items()) + \
        tuple((start, code) for code, start in NOTE_STARTS)


@functools.lru_cache(maxsize=None)
def _errno_by_strerror():
    return {os.strerror(number): number for number in errno.errorcode}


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
    if code is None and sys.platform != "win32":
        directory = _DIRECTORY_NOTE.fullmatch(text)
        if directory:
            return None, _errno_by_strerror().get(directory.group(1))
    return code, errno_of(code)
