"""The second process of the named-memory tests: opens NAME (SIZE bytes),
says "ready TEXT" with the text it finds, then on "write OFFSET TEXT" writes
and says "done"; ends at end of input."""

import sys

import mm_map


def main(name, size):
    mode = mm_map.MODE_READ | mm_map.MODE_WRITE | mm_map.MODE_SHARED
    with mm_map.Mapping(name=name, size=int(size), mode=mode) as m:
        print("ready", bytes(m.view).split(b"\0")[0].decode(), flush=True)
        for line in sys.stdin:
            command, offset, text = line.rstrip("\n").split(" ", 2)
            if command == "write":
                data = text.encode()
                m.view[int(offset):int(offset) + len(data)] = data
                print("done", flush=True)


if __name__ == "__main__":
    main(*sys.argv[1:])
