"""Named page-file memory shared between two Python processes."""

import os
import subprocess
import sys
import unittest

import mm_map
from support import PACKAGE_ROOT, unique_name

CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "named_child.py")
SHARED = mm_map.MODE_READ | mm_map.MODE_WRITE | mm_map.MODE_SHARED


def start_child(name, size):
    env = dict(os.environ, PYTHONPATH=PACKAGE_ROOT)
    return subprocess.Popen([sys.executable, CHILD, name, str(size)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True, env=env)


class NamedMemoryTest(unittest.TestCase):
    def test_two_processes_see_each_others_writes(self):
        name = unique_name("two_processes")
        # Memory without a file keeps its mapping object by default, so the
        # name stays open to the second process.
        with mm_map.Mapping(name=name, size=4096, mode=SHARED) as m:
            self.assertEqual(m.map_name, name)
            m.view[:14] = b"from the first"
            child = start_child(name, 4096)
            try:
                self.assertEqual(child.stdout.readline(), "ready from the first\n")
                child.stdin.write("write 100 from the second\n")
                child.stdin.flush()
                self.assertEqual(child.stdout.readline(), "done\n")
                self.assertEqual(bytes(m.view[100:115]), b"from the second")
            finally:
                child.stdin.close()
                self.assertEqual(child.wait(timeout=30), 0)
                child.stdout.close()

    def test_flags_0_gives_the_c_rule_the_name_ends_with_the_open(self):
        name = unique_name("c_rule")
        with mm_map.Mapping(name=name, size=4096, mode=SHARED, flags=0) as m:
            m.view[:4] = b"lost"
            with mm_map.Mapping(name=name, size=4096, mode=SHARED) as other:
                self.assertEqual(bytes(other.view[:4]), b"\0\0\0\0")
                self.assertNotEqual(other.base_address, m.base_address)

    def test_a_writer_after_a_reader_of_the_name_is_told_what_is_in_the_way(self):
        # The reader made the object, read-only, and keeps it by default.
        name = unique_name("reader_first")
        with mm_map.Mapping(name=name, size=4096, mode=mm_map.MODE_READ | mm_map.MODE_SHARED):
            with self.assertRaises(PermissionError) as caught:
                mm_map.Mapping(name=name, size=4096, mode=SHARED)
        self.assertEqual(caught.exception.status, mm_map.ERR_MAP_VIEW)
        if sys.platform != "win32":
            self.assertIn("a read-only object of that name is in the way",
                          caught.exception.system_text)

    def test_the_memory_goes_with_the_last_handle(self):
        name = unique_name("lifetime")
        with mm_map.Mapping(name=name, size=4096, mode=SHARED) as m:
            m.view[:4] = b"gone"
        with mm_map.Mapping(name=name, size=4096, mode=SHARED) as fresh:
            self.assertEqual(bytes(fresh.view[:4]), b"\0\0\0\0")


if __name__ == "__main__":
    unittest.main()
