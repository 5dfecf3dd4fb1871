/*
 * Makes a directory of its own under the system's temporary path and deletes the tree in the
 * destructor, with Win32 calls throughout. The constructor tries names until one is unused; the
 * file helpers then join names to root_ and close their handle before returning, so a test can
 * reopen the file with other sharing. Failures throw through fail with the last error number,
 * except in remove_tree, which passes over them.
 */
#include "temp_dir.h"

#include <atomic>
#include <stdexcept>

#include <windows.h>
#include <winioctl.h>

namespace test_support {

const char TEST_SUPPORT_PATH_SEPARATOR = '\\';

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path)
{
    throw std::runtime_error(what + " " + path + ": error " + std::to_string(GetLastError()));
}

void remove_tree(const std::string& dir)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            // Without this skip the recursion would enter the same directory again through "." and
            // climb to its parent through "..".
            if (name == "." || name == "..")
                continue;
            std::string full = dir + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(full);
            else
                DeleteFileA(full.c_str());
        } while (FindNextFileA(search, &entry));
        // An open search handle can keep the directory from being removed, so it goes first.
        FindClose(search);
    }
    RemoveDirectoryA(dir.c_str());
}

HANDLE open_new(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail("cannot create", path);
    return file;
}

} // namespace

temp_dir::temp_dir()
{
    static std::atomic<unsigned> counter{0};
    char base[MAX_PATH + 1];
    DWORD len = GetTempPathA(sizeof base, base);
    // A buffer too small makes GetTempPathA return the size it needs, which is more than MAX_PATH
    // here.
    if (len == 0 || len > MAX_PATH)
        fail("no temporary directory", "");
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The base already ends in a backslash. The counter sets apart directories of this process
        // even within one tick: process 1234 tries mm_map_test_1234_0_ and then
        // mm_map_test_1234_1_, each followed by the tick digits.
        std::string candidate = std::string(base) + "mm_map_test_" +
                                std::to_string(GetCurrentProcessId()) + "_" +
                                std::to_string(counter++) + "_" +
                                std::to_string(GetTickCount64() % 100000);
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            root_ = candidate;
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            fail("cannot make", candidate);
    }
    fail("no unused directory name in", base);
}

temp_dir::~temp_dir()
{
    remove_tree(root_);
}

std::string temp_dir::path(const std::string& name) const
{
    return root_ + TEST_SUPPORT_PATH_SEPARATOR + name;
}

std::string temp_dir::write_file(const std::string& name, const std::string& contents) const
{
    std::string full = path(name);
    HANDLE file = open_new(full);
    DWORD written = 0;
    BOOL ok = WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written,
                        nullptr);
    CloseHandle(file);
    // The cast keeps the low 32 bits: 4294967301 bytes would write 5, and the comparison turns
    // that into a throw.
    if (!ok || written != contents.size())
        fail("cannot write", full);
    return full;
}

std::string temp_dir::make_sparse_file(const std::string& name, uint64_t size) const
{
    std::string full = path(name);
    HANDLE file = open_new(full);
    // Without the sparse flag NTFS would allocate the whole size; a volume
    // that has no sparse files refuses the flag, and the file is still made.
    DWORD unused = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile acts at the file pointer, so that has to move first.
    BOOL ok = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    if (!ok)
        fail("cannot size", full);
    return full;
}

std::string temp_dir::make_subdir(const std::string& name) const
{
    std::string full = path(name);
    if (!CreateDirectoryA(full.c_str(), nullptr))
        fail("cannot make", full);
    return full;
}

uint64_t file_size(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        fail("cannot stat", path);
    // Widening comes before the shift, as a 32-bit value cannot be shifted by 32. A high part of 1
    // and a low part of 16 give 4294967312.
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string read_file(const std::string& path)
{
    // Sharing both ways lets it read a file that is still open for writing, provided that opener
    // shares reading.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail("cannot open", path);
    std::string contents;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        contents.append(chunk, got);
    CloseHandle(file);
    return contents;
}

} // namespace test_support
