"""mm_map for Python: memory-mapped files and named shared memory through the
mm_map library, with the standard library's ctypes only.

    with mm_map.Mapping("trace.bin") as m:
        header = bytes(m.view[:16])

The library is libmm_map.so.1 (mm_map.dll on Windows), found through the
environment variable MM_MAP_LIBRARY, else inside this package (as pip installs
it), else in the tree cmake --install made, else in the checkout's
build/native/bin, else by the system's loader. A failed open raises
MmapError, an OSError of the subclass that fits the system's error.
"""

# The version of the package and of the library it is made for
# (MM_MAP_VERSION_STRING of mem_map_capi.h).
__version__ = "0.1.0"

from .constants import (ERR_CREATE_MAPPING, ERR_FILE_SIZE, ERR_MAP_VIEW, ERR_NO_NAME,
                        ERR_OPEN_FILE, MODE_READ, MODE_SHARED, MODE_WRITE, OK,
                        OPEN_KEEP_MAPPING, status_name)
from .errors import MmapError
from .mapping import Mapping, library

__all__ = [
    "Mapping", "MmapError", "library", "status_name",
    "MODE_READ", "MODE_WRITE", "MODE_SHARED", "OPEN_KEEP_MAPPING",
    "OK", "ERR_OPEN_FILE", "ERR_CREATE_MAPPING", "ERR_MAP_VIEW", "ERR_NO_NAME", "ERR_FILE_SIZE",
]
