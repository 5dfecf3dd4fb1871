"""Mapping: one handle of the library, opened, with its view as a memoryview."""

import ctypes
import functools
import sys

from . import _library
from ._strings import decode_text, encode_name
from .constants import MODE_READ, MODE_WRITE, OK
from .errors import open_error

_U32_LIMIT = 1 << 32
# A memoryview straight on the view's memory, in one call: no ctypes array
# type is made for each size.
_memory_view = ctypes.pythonapi.PyMemoryView_FromMemory
_memory_view.restype = ctypes.py_object
_memory_view.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t, ctypes.c_int]
_PYBUF_READ = 0x100
_PYBUF_WRITE = 0x200


@functools.lru_cache(maxsize=None)
def library():
    """The loaded library, loaded at the first use."""
    return _library.load()


def _check_u32(value, what):
    # ctypes would cut a larger number to its low 32 bits without a word.
    if not isinstance(value, int):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    if not 0 <= value < _U32_LIMIT:
        raise ValueError(f"{what} must be from 0 to {_U32_LIMIT - 1}, not {value}")


def _check_u32s(size, mode, flags):
    # Plain ints within 32 bits pass at once: any negative one, or one of
    # 2^32 or more, leaves bits above the low 32 in the OR.
    if type(size) is int and type(mode) is int and type(flags) is int \
            and not (size | mode | flags) >> 32:
        return
    _check_u32(size, "size")
    _check_u32(mode, "mode")
    _check_u32(flags, "flags")


class Mapping:
    """A file or named page-file memory, opened at construction.

    Mapping(file, size=0, mode=MODE_READ) maps a file (size 0: the file's
    size); Mapping(name=NAME, size=N, mode=...) maps memory under a name;
    both can be given. The rules are those of mem_map_capi.h. A failed open
    raises MmapError, as the OSError subclass that fits the system's error
    (FileNotFoundError for a missing file, for one); close() or the end of
    a with block gives the handle back, after the view is released.

    The view is writable only with MODE_WRITE. Memoryviews made from it
    (slices, casts, memoryview(m.view)) point into the mapping and are not
    released with it: they must not be used after close(); bytes(...) of
    them copies.
    """

    # Until __init__ has them; __del__ reads them on a mapping whose
    # __init__ failed too.
    _handle = None
    _view = None

    def __init__(self, file=None, *, name=None, size=0, mode=MODE_READ, flags=0):
        file_name = None if file is None else encode_name(file, "file")
        map_name = None if name is None else encode_name(name, "name")
        _check_u32s(size, mode, flags)
        lib = self._lib = library()
        h = lib.mmap_create_handle()
        if not h:
            raise MemoryError("no memory for an mm_map handle")
        self._handle = h
        try:
            # A fresh handle has no names, size 0 and MODE_READ: every
            # setter left out is a foreign call less per open.
            if file_name is not None:
                lib.mmap_set_file_name(h, file_name)
            if map_name is not None:
                lib.mmap_set_map_name(h, map_name)
            if size:
                lib.mmap_set_size(h, size)
            if mode != MODE_READ:
                lib.mmap_set_mode(h, mode)
            status = lib.mmap_open_ex(h, flags)
            if status != OK:
                raise self._open_error(status, file_name, map_name)
            view_size = lib.mmap_get_size(h)
            # A 32-bit Python cannot index a view of 2 GiB or more.
            if view_size > sys.maxsize:
                raise OverflowError(f"a view of {view_size} bytes is too large for this Python")
            access = _PYBUF_WRITE if mode & MODE_WRITE else _PYBUF_READ
            self._view = _memory_view(lib.mmap_get_base_address(h), view_size, access)
        except BaseException:
            self._destroy()
            raise

    def _open_error(self, status, file_name, map_name):
        name = decode_text(file_name if file_name is not None else map_name)
        if file_name is not None:
            target = f"file {name!r}"
        elif map_name is not None:
            target = f"named memory {name!r}"
        else:
            target = "memory without a name"
        text = decode_text(self._lib.mmap_get_last_system_error(self._handle)) or ""
        return open_error(status, text, target, name)

    def _handle_or_raise(self):
        if self._handle is None:
            raise ValueError("the mapping is closed")
        return self._handle

    @property
    def view(self):
        """The bytes of the mapping, format 'B'."""
        self._handle_or_raise()
        return self._view

    @property
    def size(self):
        return self._lib.mmap_get_size(self._handle_or_raise())

    @property
    def mode(self):
        return self._lib.mmap_get_mode(self._handle_or_raise())

    @property
    def base_address(self):
        return self._lib.mmap_get_base_address(self._handle_or_raise())

    @property
    def file_name(self):
        return decode_text(self._lib.mmap_get_file_name(self._handle_or_raise()))

    @property
    def map_name(self):
        return decode_text(self._lib.mmap_get_map_name(self._handle_or_raise()))

    @property
    def closed(self):
        return self._handle is None

    def close(self):
        """Releases the view, then destroys the handle; again does nothing.
        BufferError, with the mapping left open, while an object still holds
        a buffer taken from the view itself (pickle.PickleBuffer, for one)."""
        if self._view is not None:
            self._view.release()
            self._view = None
        self._destroy()

    def _destroy(self):
        if self._handle is not None:
            self._lib.mmap_destroy_handle(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        # A mapping dropped without close() may leave its view behind (as
        # Mapping(path).view does): released first, the view refuses every
        # use instead of reaching unmapped memory. While something holds a
        # buffer taken from it, the memory stays mapped and the handle is
        # left to the process.
        if self._handle is None:
            return
        try:
            if self._view is not None:
                self._view.release()
        except BufferError:
            return
        self._view = None
        self._destroy()

    def __repr__(self):
        if self._handle is None:
            return "<mm_map.Mapping closed>"
        return f"<mm_map.Mapping {self.size} bytes at {self.base_address:#x}>"
