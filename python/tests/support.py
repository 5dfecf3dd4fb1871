"""What the tests share: a temporary directory and names no other run uses."""

import itertools
import os
import shutil
import tempfile
import time
import unittest

import mm_map

# The folder that holds the package under test, for the children's PYTHONPATH.
PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(mm_map.__file__)))

_counter = itertools.count()


def unique_name(stem):
    # Names of kernel objects must not meet those of other runs or tests.
    return f"mm_map_py_test_{stem}_{os.getpid()}_{time.monotonic_ns()}_{next(_counter)}"


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mm_map_py_test_")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def write_file(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path
