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

# The header's name of each status is its name here with the header's prefix.
_STATUS_NAMES = {value: "MMAP_" + name for name, value in dict(globals()).items()
                 if name == "OK" or name.startswith("ERR_")}


def status_name(status):
    """'MMAP_ERR_OPEN_FILE' and so on; 'unknown status' for anything else."""
    return _STATUS_NAMES.get(status, "unknown status")
