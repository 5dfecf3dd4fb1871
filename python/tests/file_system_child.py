"""The file-system cases, run in a mount namespace of their own (as root,
under `unshare --mount --propagation private`): mounts a tmpfs of 1 MiB on
DIR, maps files there that the tmpfs cannot hold, then makes it read-only
and opens a file there for writing; grows a file on a ramfs, which has no
fallocate. Prints one JSON object of what each case gave."""

import ctypes
import json
import os
import sys

import mm_map

MS_RDONLY = 1
MS_REMOUNT = 32
WRITE = mm_map.MODE_READ | mm_map.MODE_WRITE


def mount(target, flags, options, kind=b"tmpfs"):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.mount(kind, target.encode(), kind, flags, options) != 0:
        raise OSError(ctypes.get_errno(), "mount", target)


def attempt(path, **kwargs):
    """What opening gives: the error's fields and the file's size after."""
    try:
        with mm_map.Mapping(path, **kwargs) as m:
            # Every page written: a page the file system cannot give would
            # raise SIGBUS here.
            m.view[:] = b"w" * len(m.view)
            outcome = {"opened": len(m.view)}
    except mm_map.MmapError as e:
        outcome = {"errno": e.errno, "status": e.status, "text": e.system_text}
    outcome["size"] = os.path.getsize(path) if os.path.exists(path) else None
    return outcome


def fill(path):
    """Writes path until the file system is full."""
    with open(path, "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"f" * 4096)
        except OSError:
            pass


def main(root):
    mount(root, 0, b"size=1m")
    results = {}
    results["created"] = attempt(os.path.join(root, "big"), size=8 << 20, mode=mm_map.MODE_WRITE)
    grown = os.path.join(root, "grown")
    with open(grown, "wb") as f:
        f.write(b"g" * 4096)
    results["grown"] = attempt(grown, size=8 << 20, mode=WRITE)
    results["grown shared"] = attempt(grown, size=8 << 20, mode=WRITE | mm_map.MODE_SHARED)
    # Room for it now, but not once the file system has filled up.
    held = mm_map.Mapping(os.path.join(root, "fits"), size=256 << 10, mode=mm_map.MODE_WRITE)
    fill(os.path.join(root, "filler"))
    held.view[:] = b"h" * len(held.view)
    held.close()
    results["fits"] = {"written": True}

    mount(root, MS_REMOUNT | MS_RDONLY, b"size=1m")
    results["read-only"] = attempt(grown, mode=WRITE)
    results["read-only create"] = attempt(os.path.join(root, "new"), size=4096,
                                          mode=mm_map.MODE_WRITE)
    with mm_map.Mapping(grown) as m:
        results["read-only read"] = {"opened": len(m.view)}

    mount(root, MS_REMOUNT, b"size=1m")
    os.mkdir(os.path.join(root, "ramfs"))
    mount(os.path.join(root, "ramfs"), 0, b"", kind=b"ramfs")
    results["no fallocate"] = attempt(os.path.join(root, "ramfs", "sparse"), size=2 << 20,
                                      mode=mm_map.MODE_WRITE)
    print(json.dumps(results))


if __name__ == "__main__":
    main(sys.argv[1])
