"""Failures: the library's statuses as MmapError, and arguments refused
before they reach it."""

import errno
import os
import pickle
import re
import subprocess
import sys
import unittest
from unittest import mock

import mm_map
from mm_map import _library, _system_codes
from support import PACKAGE_ROOT, TempDirTest, unique_name

SHARED = mm_map.MODE_READ | mm_map.MODE_WRITE | mm_map.MODE_SHARED
SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
if sys.platform == "win32":
    TOO_LONG_CLASS, TOO_LONG_ERRNO = FileNotFoundError, errno.ENOENT
else:
    TOO_LONG_CLASS, TOO_LONG_ERRNO = mm_map.MmapError, errno.ENAMETOOLONG


class OpenErrorTest(TempDirTest):
    def test_each_failure_carries_status_name_and_system_text(self):
        held_name = unique_name("held")
        held = mm_map.Mapping(name=held_name, size=4096, mode=SHARED,
                              flags=mm_map.OPEN_KEEP_MAPPING)
        self.addCleanup(held.close)
        unshared = self.write_file("unshared", b"x" * 10)
        holder = mm_map.Mapping(unshared, mode=mm_map.MODE_READ | mm_map.MODE_WRITE)
        self.addCleanup(holder.close)
        # (what, arguments, status, exception class, errno, the name in the message)
        cases = [
            ("missing file", dict(file=os.path.join(self.dir, "missing")),
             mm_map.ERR_OPEN_FILE, FileNotFoundError, errno.ENOENT, "missing"),
            ("a directory", dict(file=self.dir),
             mm_map.ERR_OPEN_FILE, PermissionError, errno.EACCES, self.dir),
            ("held without sharing", dict(file=unshared, mode=mm_map.MODE_WRITE),
             mm_map.ERR_OPEN_FILE, PermissionError, errno.EACCES, "unshared"),
            ("empty file", dict(file=self.write_file("empty", b"")),
             mm_map.ERR_CREATE_MAPPING, mm_map.MmapError, errno.EINVAL, "empty"),
            ("larger than the file, read only", dict(file=self.write_file("small", b"x"), size=100),
             mm_map.ERR_CREATE_MAPPING, mm_map.MmapError, errno.ENOMEM, "small"),
            ("a backslash inside a map name", dict(name="a\\b", size=4096, mode=SHARED),
             mm_map.ERR_CREATE_MAPPING, FileNotFoundError, errno.ENOENT, "named memory"),
            ("larger than the named object", dict(name=held_name, size=8192, mode=SHARED),
             mm_map.ERR_MAP_VIEW, mm_map.MmapError, None, held_name),
            ("shared without a name", dict(size=4096, mode=SHARED),
             mm_map.ERR_NO_NAME, mm_map.MmapError, None, "memory without a name"),
            ("a mode without read or write", dict(file=unshared + "_new", mode=0),
             mm_map.ERR_CREATE_MAPPING, mm_map.MmapError, None, "MMAP_MODE_READ nor"),
            # Python on Windows gives ERROR_FILENAME_EXCED_RANGE the errno ENOENT.
            ("a file name too long", dict(file=os.path.join(self.dir, "f" * 5000)),
             mm_map.ERR_OPEN_FILE, TOO_LONG_CLASS, TOO_LONG_ERRNO, "characters)"),
            ("a map name too long", dict(name="n" * 5000, size=4096, mode=SHARED),
             mm_map.ERR_CREATE_MAPPING, TOO_LONG_CLASS, TOO_LONG_ERRNO, "(5000 characters)"),
        ]
        if hasattr(os, "mkfifo"):
            fifo = os.path.join(self.dir, "fifo")
            os.mkfifo(fifo)
            cases.append(("a FIFO", dict(file=fifo),
                          mm_map.ERR_OPEN_FILE, mm_map.MmapError, errno.EINVAL, "fifo"))
        for what, kwargs, status, exception, number, shown in cases:
            with self.subTest(what):
                with self.assertRaises(exception) as caught:
                    mm_map.Mapping(**kwargs)
                error = caught.exception
                self.assertIsInstance(error, mm_map.MmapError)
                self.assertEqual((error.status, error.status_name),
                                 (status, mm_map.status_name(status)))
                self.assertEqual(error.errno, number)
                self.assertEqual(bool(error.system_text.strip()), status != mm_map.ERR_NO_NAME)
                self.assertIn(error.status_name, str(error))
                self.assertIn(shown, str(error))
                self.assertNotIn("None", str(error))
                self.assertLess(len(str(error)), 400, "a long name is cut short")
                self.assertFalse(error.system_text.endswith(("\r", "\n")))
                self.assertEqual(error.filename, kwargs.get("file", kwargs.get("name")))

    @unittest.skipIf(sys.platform == "win32", "texts of the layer of kernel calls on Linux")
    def test_the_longer_texts_of_the_kernel_layer_carry_their_codes(self):
        path = self.write_file("deleted", b"x" * 4096)
        held = mm_map.Mapping(path, mode=mm_map.MODE_READ | mm_map.MODE_SHARED,
                              flags=mm_map.OPEN_KEEP_MAPPING)
        self.addCleanup(held.close)
        os.unlink(path)
        with self.assertRaises(mm_map.MmapError) as caught:
            mm_map.Mapping(name=held.map_name, size=4096, mode=held.mode)
        self.assertIn("deleted or replaced", caught.exception.system_text)
        self.assertEqual(caught.exception.errno, errno.EINVAL)
        # Two more of its forms, as it words them.
        self.assertEqual(_system_codes.system_error(
            "Access was refused: /dev/shm/mm_map-0 is a directory of user 65534, mode 0700, "
            "not this user's (user 0); remove it, or set MM_MAP_SHM_DIR to another directory."),
            (5, errno.EACCES))
        self.assertEqual(_system_codes.system_error(
            "The commit limit has been reached: the directory of named memory cannot hold "
            "8388608 bytes more (No space left on device).\r\n"), (1455, errno.EINVAL))

    @unittest.skipIf(sys.platform == "win32", "a setting of the layer of kernel calls on Linux")
    def test_a_missing_directory_of_named_objects_gives_its_errno(self):
        missing = os.path.join(self.dir, "missing")
        probe = ("import mm_map\n"
                 "try:\n"
                 "    mm_map.Mapping(name='q', size=4096, mode=mm_map.MODE_READ | mm_map.MODE_WRITE)\n"
                 "except FileNotFoundError as e:\n"
                 "    print(e.errno, e.status_name, e.system_text)\n")
        env = dict(os.environ, MM_MAP_SHM_DIR=missing, PYTHONPATH=PACKAGE_ROOT)
        out = subprocess.run([sys.executable, "-c", probe], env=env, capture_output=True,
                             text=True, timeout=60, check=True).stdout
        self.assertEqual(out, f"{errno.ENOENT} MMAP_ERR_CREATE_MAPPING The file does not exist: the "
                              f"directory of named objects {missing} cannot be used "
                              f"({os.strerror(errno.ENOENT)}).\n")

    def test_the_error_keeps_its_fields_through_pickle(self):
        # As it crosses from a worker process of multiprocessing.
        with self.assertRaises(FileNotFoundError) as caught:
            mm_map.Mapping(os.path.join(self.dir, "missing"))
        copy = pickle.loads(pickle.dumps(caught.exception))
        self.assertIs(type(copy), type(caught.exception))
        self.assertEqual((copy.errno, copy.status, copy.system_text, str(copy)),
                         (errno.ENOENT, mm_map.ERR_OPEN_FILE, caught.exception.system_text,
                          str(caught.exception)))
        self.assertEqual(copy.filename, os.path.join(self.dir, "missing"))

    def test_the_size_mismatch_text_names_both_sizes(self):
        name = unique_name("sizes")
        with mm_map.Mapping(name=name, size=4096, mode=SHARED, flags=mm_map.OPEN_KEEP_MAPPING):
            with self.assertRaises(mm_map.MmapError) as caught:
                mm_map.Mapping(name=name, size=8192, mode=SHARED)
        self.assertIn("4096", caught.exception.system_text)
        self.assertIn("8192", caught.exception.system_text)

    def test_status_names(self):
        self.assertEqual(mm_map.status_name(mm_map.OK), "MMAP_OK")
        self.assertEqual(mm_map.status_name(mm_map.ERR_FILE_SIZE), "MMAP_ERR_FILE_SIZE")
        self.assertEqual(mm_map.status_name(-99), "unknown status")


class ArgumentTest(unittest.TestCase):
    def test_bad_arguments_never_reach_the_library(self):
        cases = [
            (dict(name="n", size=-1), ValueError),
            (dict(name="n", size=1 << 32), ValueError),
            (dict(name="n", size=4096, mode=1 << 32), ValueError),
            (dict(name="n", size=4096, flags=-1), ValueError),
            (dict(name="n", size=4096, mode=mm_map.MODE_READ | 0x4), ValueError),
            (dict(name="n", size=4096, mode=SHARED | 0x80000000), ValueError),
            (dict(name="n", size="4096"), TypeError),
            (dict(name="n", size=4096.0), TypeError),
            (dict(name="with\0nul", size=4096), ValueError),
            (dict(file="with\0nul"), ValueError),
            (dict(file=3), TypeError),
        ]
        for kwargs, exception in cases:
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(exception):
                    mm_map.Mapping(**kwargs)


class LoadTest(unittest.TestCase):
    def test_a_library_named_by_the_environment_that_is_missing_fails_to_load(self):
        missing = os.path.join(os.sep, "nonexistent", _library.LIBRARY_FILE)
        with mock.patch.dict(os.environ, {"MM_MAP_LIBRARY": missing}):
            with self.assertRaises(OSError) as caught:
                _library.load()
        self.assertIn(missing, str(caught.exception))
        self.assertIn("MM_MAP_LIBRARY", str(caught.exception))

    def test_every_function_of_the_header_has_a_prototype(self):
        # Without one, ctypes passes pointers and sizes as C ints.
        header = os.path.join(SOURCE_DIR, "app", "mm_map", "include", "mem_map_capi.h")
        with open(header) as f:
            names = re.findall(r"^MMAP_API [^(]*?\b(mmap_\w+)\(", f.read(), re.MULTILINE)
        self.assertEqual(len(names), 14)
        lib = mm_map.library()
        for name in names:
            with self.subTest(name):
                self.assertIsNotNone(getattr(lib, name).argtypes)


class VersionTest(unittest.TestCase):
    def test_the_package_has_the_version_of_the_header(self):
        with open(os.path.join(SOURCE_DIR, "app", "mm_map", "include", "mem_map_capi.h")) as f:
            header = re.search(r'^#define MM_MAP_VERSION_STRING "([^"]+)"$', f.read(), re.MULTILINE)
        self.assertEqual(mm_map.__version__, header.group(1))


if __name__ == "__main__":
    unittest.main()
