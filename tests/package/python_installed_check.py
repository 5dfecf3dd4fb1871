"""installed_check.py VENV_DIR: the installed package, as a user's first
script uses it. Also its own second process (installed_check.py --child NAME)."""

import errno
import os
import subprocess
import sys
from pathlib import Path

import mm_map

SHARED = mm_map.MODE_READ | mm_map.MODE_WRITE | mm_map.MODE_SHARED


def child(name):
    with mm_map.Mapping(name=name, size=4096, mode=SHARED) as m:
        print(bytes(m.view[:5]).decode(), flush=True)
        m.view[5:10] = b"world"


def check(venv_dir):
    package = Path(mm_map.__file__).resolve().parent
    library = Path(mm_map.library()._name).resolve()
    assert package.is_relative_to(venv_dir.resolve()), package
    assert library.parent == package, library
    assert mm_map.__version__.count(".") == 2, mm_map.__version__

    Path("data.bin").write_bytes(b"mapped by the installed package")
    with mm_map.Mapping("data.bin") as m:
        assert bytes(m.view) == b"mapped by the installed package", bytes(m.view)

    name = f"mm_map_installed_check_{os.getpid()}"
    with mm_map.Mapping(name=name, size=4096, mode=SHARED, flags=mm_map.OPEN_KEEP_MAPPING) as m:
        m.view[:5] = b"hello"
        seen = subprocess.run([sys.executable, "-B", __file__, "--child", name], check=True,
                              capture_output=True, text=True).stdout
        assert seen == "hello\n", seen
        assert bytes(m.view[:10]) == b"helloworld", bytes(m.view[:10])

    try:
        mm_map.Mapping("missing.bin")
    except FileNotFoundError as error:
        assert isinstance(error, mm_map.MmapError)
        assert error.errno == errno.ENOENT and error.status == mm_map.ERR_OPEN_FILE, error
        print("bad input:", error)
    else:
        raise AssertionError("a missing file opened")
    print("installed package: imports, maps a file, shares named memory, raises")


if __name__ == "__main__":
    if sys.argv[1] == "--child":
        child(sys.argv[2])
    else:
        check(Path(sys.argv[1]))
