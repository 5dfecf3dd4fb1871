"""A file's view: its bytes, its protection, and what close gives back."""

import os
import pickle
import sys
import unittest

import mm_map
from support import TempDirTest

try:
    import numpy
except ImportError:
    numpy = None


class FileViewTest(TempDirTest):
    def test_read_mode_gives_a_read_only_view_of_the_whole_file(self):
        path = self.write_file("data.bin", b"line\r\n\0binary")
        with mm_map.Mapping(path) as m:
            self.assertEqual(bytes(m.view), b"line\r\n\0binary")
            self.assertEqual((len(m.view), m.size), (13, 13))
            self.assertEqual(m.view.format, "B")
            self.assertTrue(m.view.readonly)
            with self.assertRaises(TypeError):
                m.view[0] = 1
            self.assertEqual(m.file_name, path)
            self.assertEqual(m.mode, mm_map.MODE_READ)
            self.assertIsNone(m.map_name)

    def test_shared_mode_names_the_mapping_after_the_file(self):
        path = self.write_file("named.bin", b"x" * 100)
        with mm_map.Mapping(path, mode=mm_map.MODE_READ | mm_map.MODE_SHARED) as m:
            self.assertEqual(m.map_name, path.replace("\\", "_"))

    def test_write_mode_creates_the_file_and_writes_reach_it(self):
        path = os.path.join(self.dir, "created.bin")
        with mm_map.Mapping(path, size=8, mode=mm_map.MODE_WRITE) as m:
            self.assertFalse(m.view.readonly)
            m.view[2:5] = b"abc"
            m.view[7] = 0x7A
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"\0\0abc\0\0z")

    def test_a_second_read_handle_joins_the_first_ones_view(self):
        path = self.write_file("joined.bin", b"shared view")
        with mm_map.Mapping(path) as first, mm_map.Mapping(path) as second:
            self.assertEqual(first.base_address, second.base_address)

    def test_close_releases_the_view_then_the_handle(self):
        m = mm_map.Mapping(self.write_file("closed.bin", b"abc"))
        view = m.view
        m.close()
        self.assertTrue(m.closed)
        with self.assertRaises(ValueError):
            view[0]
        for attribute in ("view", "size", "mode", "base_address", "file_name", "map_name"):
            with self.assertRaises(ValueError, msg=attribute):
                getattr(m, attribute)
        m.close()
        self.assertEqual(repr(m), "<mm_map.Mapping closed>")

    def test_a_buffer_still_held_keeps_the_mapping_open(self):
        m = mm_map.Mapping(self.write_file("held.bin", b"held"))
        held = pickle.PickleBuffer(m.view)
        with self.assertRaises(BufferError):
            m.close()
        self.assertFalse(m.closed)
        self.assertEqual(bytes(held.raw()), b"held")
        held.release()
        m.close()
        self.assertTrue(m.closed)

    def test_a_mapping_dropped_without_close_leaves_no_view_on_unmapped_memory(self):
        path = self.write_file("dropped.bin", b"dropped")
        view = mm_map.Mapping(path).view
        with self.assertRaises(ValueError):
            view[0]
        m = mm_map.Mapping(path)
        held = pickle.PickleBuffer(m.view)
        del m
        self.assertEqual(bytes(held.raw()), b"dropped")
        held.release()


@unittest.skipIf(numpy is None, "numpy is not installed")
class NumpyTest(TempDirTest):
    def test_an_array_on_the_view_is_the_mapped_memory_itself(self):
        path = os.path.join(self.dir, "array.bin")
        with mm_map.Mapping(path, size=16, mode=mm_map.MODE_WRITE) as m:
            array = numpy.frombuffer(m.view, dtype=numpy.uint32)
            self.assertEqual(array.shape, (4,))
            self.assertEqual(array.ctypes.data, m.base_address)
            array[1] = 0x01020304
            self.assertEqual(bytes(m.view[4:8]), (0x01020304).to_bytes(4, sys.byteorder))
            m.view[12:16] = (7).to_bytes(4, sys.byteorder)
            self.assertEqual(int(array[3]), 7)
            # Like every view made from m.view, the array must go first.
            del array
        with open(path, "rb") as f:
            self.assertEqual(f.read()[4:8], (0x01020304).to_bytes(4, sys.byteorder))

    def test_a_read_only_view_gives_a_read_only_array(self):
        with mm_map.Mapping(self.write_file("read.bin", bytes(range(8)))) as m:
            array = numpy.frombuffer(m.view, dtype=numpy.uint8)
            self.assertFalse(array.flags.writeable)
            self.assertEqual(array.tolist(), list(range(8)))
            with self.assertRaises(ValueError):
                array[0] = 1
            del array


if __name__ == "__main__":
    unittest.main()
