"""Named memory shared with a second Python process."""

import subprocess
import sys

import mm_map

SHARED = mm_map.MODE_READ | mm_map.MODE_WRITE | mm_map.MODE_SHARED

if len(sys.argv) == 2:  # the second process
    with mm_map.Mapping(name=sys.argv[1], size=4096, mode=SHARED) as m:
        print("second process read:", bytes(m.view).split(b"\0")[0].decode())
    sys.exit(0)

# Memory without a file keeps its name open to others while it is open.
with mm_map.Mapping(name="mm_map_example", size=4096, mode=SHARED) as m:
    text = b"hello from the first process"
    m.view[:len(text)] = text
    subprocess.run([sys.executable, __file__, m.map_name], check=True)
