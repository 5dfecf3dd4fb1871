"""A file's view: its bytes, its protection, and what close gives back."""

import os
import pickle
import subprocess
import sys
import unittest

import mm_map
from support import PACKAGE_ROOT, TempDirTest

try:
    import numpy
except ImportError:
    numpy = None




def run_child(code):
    """What code prints, run by another Python process with the package."""
    env = dict(os.environ, PYTHONPATH=PACKAGE_ROOT)
    return subprocess.run([sys.executable, "-c", "import mm_map\n" + code], env=env,
                          capture_output=True, text=True, timeout=60, check=True).stdout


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
            self.assertEqual(m.mode, mm_map.MODE_READ | mm_map.MODE_SHARED)
            self.assertEqual(m.map_name, path.replace("\\", "_"))

    def test_a_default_reader_shuts_no_other_opener_out(self):
        path = self.write_file("held.txt", b"hello world")
        other_spelling = os.path.join(self.dir, ".", "held.txt")
        with mm_map.Mapping(path) as first:
            # Another spelling of the path opens the file anew, beside the
            # first reader, here and in another process.
            with mm_map.Mapping(other_spelling) as second:
                self.assertEqual(bytes(second.view), b"hello world")
                self.assertNotEqual(second.base_address, first.base_address)
            self.assertEqual(run_child(f"m = mm_map.Mapping({other_spelling!r})\n"
                                       "print(bytes(m.view).decode())"), "hello world\n")
        # MODE_READ alone is the C interface's exclusive read, and the text
        # of the refused opener says what shares.
        with mm_map.Mapping(path, mode=mm_map.MODE_READ):
            with self.assertRaises(PermissionError) as caught:
                mm_map.Mapping(other_spelling)
            self.assertIn("MMAP_MODE_SHARED", caught.exception.system_text)

    def test_the_name_of_a_shared_file_reaches_it_from_another_process(self):
        path = self.write_file("fb.txt", b"hello world")
        with mm_map.Mapping(path) as m:
            read = (f"m = mm_map.Mapping(name={m.map_name!r}, size=11, mode=mm_map.MODE_READ | "
                    "mm_map.MODE_SHARED)\nprint(bytes(m.view).decode())")
            self.assertEqual(run_child(read), "hello world\n")
        # flags=0 is the C rule: the name ended with the open.
        with mm_map.Mapping(path, flags=0):
            self.assertEqual(run_child(read.replace("decode()", "count(0)")), "11\n")

    def test_a_mapping_cannot_be_pickled(self):
        with mm_map.Mapping(self.write_file("pickled.bin", b"abc")) as m:
            with self.assertRaisesRegex(TypeError, "cannot be pickled"):
                pickle.dumps(m)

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

# The ways to take a buffer that points into the view.
BUFFER_MAKERS = [
    ("slice", lambda view: view[1:4]),
    ("cast", lambda view: view.cast("c")),
    ("memoryview of the view", memoryview),
    ("slice of a slice", lambda view: view[1:][1:]),
    ("pickle.PickleBuffer", lambda view: pickle.PickleBuffer(view).raw()),
]
if numpy is not None:
    BUFFER_MAKERS.append(("numpy.frombuffer", lambda view: numpy.frombuffer(view, numpy.uint8)))


class BufferExportTest(TempDirTest):
    """Nothing made from the view ever points into unmapped memory."""

    def setUp(self):
        super().setUp()
        self.path = self.write_file("exported.bin", b"exported")

    def file_is_held(self):
        # A handle without MODE_SHARED holds its file unshared: another open
        # for writing fails until that handle is destroyed.
        try:
            mm_map.Mapping(self.path, mode=mm_map.MODE_WRITE).close()
        except PermissionError:
            return True
        return False

    def test_close_refuses_while_a_buffer_made_from_the_view_lives(self):
        for what, make in BUFFER_MAKERS:
            with self.subTest(what):
                m = mm_map.Mapping(self.path)
                buffer = make(m.view)
                with self.assertRaises(BufferError):
                    m.close()
                self.assertFalse(m.closed)
                self.assertEqual(bytes(m.view), b"exported")
                self.assertEqual(bytes(buffer), bytes(make(memoryview(b"exported"))))
                del buffer
                m.close()
                self.assertTrue(m.closed)
                self.assertFalse(self.file_is_held())

    def test_a_with_block_ending_with_a_slice_alive_keeps_it_valid(self):
        with self.assertRaises(BufferError):
            with mm_map.Mapping(self.path) as m:
                part = m.view[0:4]
        self.assertEqual(bytes(part), b"expo")
        del part
        m.close()
        self.assertTrue(m.closed)

    def test_a_mapping_dropped_without_close_lives_as_long_as_its_buffers(self):
        for what, make in BUFFER_MAKERS + [("the view itself", lambda view: view)]:
            with self.subTest(what):
                buffer = make(mm_map.Mapping(self.path).view)
                self.assertTrue(self.file_is_held())
                self.assertEqual(bytes(buffer), bytes(make(memoryview(b"exported"))))
                del buffer
                self.assertFalse(self.file_is_held())

    def test_a_released_view_refuses_use(self):
        m = mm_map.Mapping(self.path)
        view = m.view
        m.close()
        with self.assertRaises(ValueError):
            view[0]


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
            # Until the array is gone, close() would refuse.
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
