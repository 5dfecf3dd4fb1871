"""Files on a full and on a read-only file system (Linux, as root: the
cases run in a mount namespace of their own, on a tmpfs nobody else sees)."""

import errno
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import mm_map
from support import PACKAGE_ROOT

CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "file_system_child.py")


@unittest.skipIf(sys.platform != "linux" or os.geteuid() != 0 or not shutil.which("unshare"),
                 "a mount namespace of its own needs root and unshare on Linux")
class FileSystemTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.results = None
        env = dict(os.environ, PYTHONPATH=PACKAGE_ROOT)
        cls.root = tempfile.mkdtemp(prefix="mm_map_py_test_fs_")
        result = subprocess.run(["unshare", "--mount", "--propagation", "private",
                                 sys.executable, CHILD, cls.root], env=env,
                                capture_output=True, text=True, timeout=120)
        if result.returncode != 0 and result.stderr.startswith("unshare: "):
            shutil.rmtree(cls.root, ignore_errors=True)
            raise unittest.SkipTest(f"no mount namespace here: {result.stderr.strip()}")
        cls.output = result
        if result.returncode == 0:
            cls.results = json.loads(result.stdout)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def case(self, name):
        self.assertIsNotNone(self.results, f"the child failed (SIGBUS is -7): "
                                           f"{self.output.returncode} {self.output.stderr}")
        return self.results[name]

    def test_a_file_the_disk_cannot_hold_fails_to_open_and_keeps_its_size(self):
        for name, size in (("created", 0), ("grown", 4096), ("grown shared", 4096)):
            with self.subTest(name):
                outcome = self.case(name)
                self.assertEqual(outcome["errno"], errno.ENOSPC, outcome)
                self.assertEqual(outcome["status"], mm_map.ERR_CREATE_MAPPING)
                self.assertTrue(outcome["text"].startswith("The disk is full: "), outcome)
                self.assertIn(f"keeps its {size} bytes", outcome["text"])
                self.assertEqual(outcome["size"], size)

    def test_a_grown_file_has_its_blocks_once_it_is_open(self):
        self.assertEqual(self.case("fits"), {"written": True})

    def test_a_read_only_file_system_refuses_writers_with_erofs(self):
        for name in ("read-only", "read-only create"):
            with self.subTest(name):
                outcome = self.case(name)
                self.assertEqual(outcome["errno"], errno.EROFS, outcome)
                self.assertEqual(outcome["status"], mm_map.ERR_OPEN_FILE)
                self.assertIn("the file system is read-only", outcome["text"])
        self.assertEqual(self.case("read-only read"), {"opened": 4096})

    def test_a_file_system_without_fallocate_still_grows_the_file(self):
        self.assertEqual(self.case("no fallocate"), {"opened": 2 << 20, "size": 2 << 20})


if __name__ == "__main__":
    unittest.main()
