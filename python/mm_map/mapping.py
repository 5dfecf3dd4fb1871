"""Mapping: one handle of the library, opened, with its view as a memoryview."""

import ctypes
import functools
import sys
import weakref

from . import _library
from ._strings import decode_text, encode_name
from .constants import MODE_READ, MODE_SHARED, MODE_WRITE, OK, OPEN_KEEP_MAPPING
from .errors import open_error

_U32_LIMIT = 1 << 32
_MODE_BITS = MODE_READ | MODE_WRITE | MODE_SHARED
_SHARED_READ = MODE_READ | MODE_SHARED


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
    if not (type(size) is int and type(mode) is int and type(flags) is int
            and not (size | mode | flags) >> 32):
        _check_u32(size, "size")
        _check_u32(mode, "mode")
        _check_u32(flags, "flags")
    # The library would ignore them: a bit meant as a mode that is not one
    # must not open something else than asked.
    if mode & ~_MODE_BITS:
        raise ValueError(f"mode {mode:#x} has bits that are none of MODE_READ, MODE_WRITE and "
                         "MODE_SHARED")


# Each live memory's weak reference, and the handle to destroy when the
# memory goes, by the reference's id (ctypes objects have no hash). A weak
# reference calls back only while it lives itself, so this table keeps it.
_handle_of_memory = {}


def _memory_gone(reference, handles=_handle_of_memory):
    _, destroy, handle = handles.pop(id(reference))
    destroy(handle)


def _view_of(memory, writable):
    # ctypes describes its bytes as '<B'; callers expect the 'B' of bytes.
    view = memoryview(memory).cast("B")
    return view if writable else view.toreadonly()


class Mapping:
    """A file or named page-file memory, opened at construction.

    Mapping(file, size=0) maps a file for reading (size 0: the file's size);
    Mapping(name=NAME, size=N, mode=...) maps memory under a name; both can
    be given. The rules are those of mem_map_capi.h, but for two defaults:
    a file is read with MODE_READ | MODE_SHARED (mode None, the default;
    MODE_READ alone for memory without a file), so that a reader shuts no
    other opener out, as the mmap module's never does; and a shared open,
    or memory without a file, keeps its mapping object (flags None, the
    default, is OPEN_KEEP_MAPPING for them, 0 otherwise), so that other
    processes that open its name reach it while this mapping is open.
    mode=MODE_READ reads a file without sharing it; flags=0 gives the C
    interface's rule, under which the name ends when the open returns.
    A failed open raises MmapError, as the OSError subclass that fits the
    system's error (FileNotFoundError for a missing file, for one).

    The view is writable only with MODE_WRITE. close() or the end of a with
    block gives the handle back; while a buffer made from the view lives
    (a slice, a cast, memoryview(m.view), a numpy array) it raises
    BufferError and leaves the mapping open, as the mmap module does. A
    mapping dropped without close() is unmapped once the last such buffer
    is gone.
    """

    # A mapping whose __init__ did not finish reads as closed.
    _handle = None

    def __init__(self, file=None, *, name=None, size=0, mode=None, flags=None):
        file_name = None if file is None else encode_name(file, "file")
        map_name = None if name is None else encode_name(name, "name")
        if mode is None:
            mode = MODE_READ if file_name is None else _SHARED_READ
        if flags is None:
            keeps = file_name is None or (isinstance(mode, int) and mode & MODE_SHARED)
            flags = OPEN_KEEP_MAPPING if keeps else 0
        _check_u32s(size, mode, flags)
        lib = self._lib = library()
        h = lib.mmap_create_handle()
        if not h:
            raise MemoryError("no memory for an mm_map handle")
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
                raise self._open_error(h, status, file_name, map_name)
            view_size = lib.mmap_get_size(h)
            # A 32-bit Python cannot index a view of 2 GiB or more.
            if view_size > sys.maxsize:
                raise OverflowError(f"a view of {view_size} bytes is too large for this Python")
            memory = (ctypes.c_ubyte * view_size).from_address(lib.mmap_get_base_address(h))
        except BaseException:
            lib.mmap_destroy_handle(h)
            raise
        # Every buffer made from the view holds this object, so the handle,
        # and with it the view, goes only after the last of them.
        reference = weakref.ref(memory, _memory_gone)
        _handle_of_memory[id(reference)] = (reference, lib.mmap_destroy_handle, h)
        self._handle = h
        self._memory = memory
        self._view = _view_of(memory, mode & MODE_WRITE)

    def _open_error(self, h, status, file_name, map_name):
        name = decode_text(file_name if file_name is not None else map_name)
        if file_name is not None:
            what = "file"
        elif map_name is not None:
            what = "named memory"
        else:
            what = "memory without a name"
        text = decode_text(self._lib.mmap_get_last_system_error(h)) or ""
        return open_error(status, text, what, name)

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
        BufferError, with the mapping left open, while a buffer made from the
        view lives."""
        if self._handle is None:
            return
        # The view's own release refuses while a buffer was taken from it
        # (numpy.frombuffer, for one), but not while slices and casts of it
        # live: each of those holds the memory instead.
        writable = not self._view.readonly
        self._view.release()
        if sys.getrefcount(self._memory) > 2:
            self._view = _view_of(self._memory, writable)
            raise BufferError("cannot close the mapping: a buffer made from its view (a slice, a "
                              "cast, an array) still points into it")
        self._handle = None
        self._view = None
        # The last reference: the memory goes now, and its handle with it.
        self._memory = None

    def __reduce_ex__(self, protocol):
        # The default reduction fails on the loaded library with an
        # AttributeError that names none of this; a view of this process's
        # memory means nothing in another one anyway.
        raise TypeError("an mm_map.Mapping cannot be pickled: it is a view of this process's "
                        "memory; pickle bytes(mapping.view) instead")

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __repr__(self):
        if self._handle is None:
            return "<mm_map.Mapping closed>"
        return f"<mm_map.Mapping {self.size} bytes at {self.base_address:#x}>"
