"""The values of mem_map_capi.h: mode bits, open flags and statuses."""

MODE_READ = 0x1
MODE_WRITE = 0x2
MODE_SHARED = 0x100

OPEN_KEEP_MAPPING = 0x1

OK = 0
ERR_OPEN_FILE = -10
ERR_CREATE_MAPPING = -12
ERR_MAP_VIEW = -13
ERR_NO_NAME = -14
ERR_FILE_SIZE = -15

_STATUS_NAMES = {
    OK: "MMAP_OK",
    ERR_OPEN_FILE: "MMAP_ERR_OPEN_FILE",
    ERR_CREATE_MAPPING: "MMAP_ERR_CREATE_MAPPING",
    ERR_MAP_VIEW: "MMAP_ERR_MAP_VIEW",
    ERR_NO_NAME: "MMAP_ERR_NO_NAME",
    ERR_FILE_SIZE: "MMAP_ERR_FILE_SIZE",
}


def status_name(status):
    """'MMAP_ERR_OPEN_FILE' and so on; 'unknown status' for anything else."""
    return _STATUS_NAMES.get(status, "unknown status")
