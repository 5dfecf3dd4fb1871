// CreateFileMappingA over files and over the page file, and the rules of
// object names.
#include <string>

#include <gtest/gtest.h>

#include "kernel_conformance.h"

using namespace kernel_conformance;

namespace {

// Creates mapping objects over files of several sizes and over page-file memory, and checks the
// last error, the size of a whole view, the file's size afterwards and which names lead to the
// same object. Tables hold most of the rules, one row for each. A refused create returns null, and
// a create that finds its name in use succeeds with ERROR_ALREADY_EXISTS, so both the handle and
// the last error are needed to tell the outcomes apart. Handles and views are scoped to one row,
// so a name or file used there is free again for the next.
const DWORD READ_WRITE = GENERIC_READ | GENERIC_WRITE;
const DWORD PAGE_BYTES = 4096;

// Rounds up to a multiple of PAGE_BYTES, the unit in which view sizes are reported: 5000 becomes
// 9095 / 4096 = 2 pages, or 8192, while 4096 stays 4096 and 0 stays 0.
size_t whole_pages(size_t bytes)
{
    return (bytes + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES;
}

// The size is the low word passed to CreateFileMappingA; the high word is 0 in each row. A size of
// 0 asks for the file's current size.
struct file_mapping_case {
    const char* what;
    size_t file_size;
    DWORD file_access;
    DWORD protect;
    DWORD size;
    DWORD error;       // 0: created
    size_t view_size;  // of a whole view, when created
    size_t size_after; // of the file, after everything is closed
};

// An empty file with size 0 leaves nothing to map and fails with 1006. Protection beyond the
// file's access gives 5, growing a file under read-only protection 8, and an unusable protection
// 87. A 5000-byte file gets a view of 8192 bytes but keeps its 5000 bytes on disk, and a mapping
// smaller than the file does not shorten it.
const file_mapping_case FILE_MAPPING_CASES[] = {
    {"empty file, size 0, read-only", 0, GENERIC_READ, PAGE_READONLY, 0, 1006, 0, 0},
    {"empty file, size 0, read-write", 0, READ_WRITE, PAGE_READWRITE, 0, 1006, 0, 0},
    {"empty file grown by the size asked", 0, READ_WRITE, PAGE_READWRITE, 4096, 0, 4096, 4096},
    {"read-only file, read-write protection", 100, GENERIC_READ, PAGE_READWRITE, 0, 5, 0, 100},
    {"read-only protection, size past the end", 100, GENERIC_READ, PAGE_READONLY, 8192, 8, 0, 100},
    {"protection 0", 100, READ_WRITE, 0, 0, 87, 0, 100},
    {"unknown protection", 100, READ_WRITE, 0x3, 0, 87, 0, 100},
    {"whole file", 5000, READ_WRITE, PAGE_READWRITE, 0, 0, 8192, 5000},
    {"read-only, whole file", 5000, GENERIC_READ, PAGE_READONLY, 0, 0, 8192, 5000},
    {"size smaller than the file", 3 * 4096, READ_WRITE, PAGE_READWRITE, 4096, 0, 4096, 3 * 4096},
};

} // namespace

using mappings = conformance_test;

TEST_F(mappings, over_a_file)
{
    for (const file_mapping_case& c : FILE_MAPPING_CASES) {
        SCOPED_TRACE(c.what);
        // Each row rewrites the same path, which depends on the previous row having closed its
        // mapping and file.
        std::string path = dir.write_file("f", std::string(c.file_size, 'x'));
        kernel_handle file(open_file(path, c.file_access, FILE_SHARE_READ | FILE_SHARE_WRITE));
        ASSERT_TRUE(file.valid());
        SetLastError(1234);
        kernel_handle mapping(
            CreateFileMappingA(file.get(), nullptr, c.protect, 0, c.size, nullptr));
        EXPECT_EQ(GetLastError(), c.error);
        // Ends the test on a mismatch, because the lines below choose their path by whether the
        // mapping exists.
        ASSERT_EQ(mapping.get() != nullptr, c.error == 0);
        if (mapping.get() != nullptr) {
            // The view lives only in this block, so it is unmapped before the mapping and file are
            // closed and the size is read.
            owned_view view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
            ASSERT_NE(view.get(), nullptr) << GetLastError();
            EXPECT_EQ(query(view.get()).RegionSize, c.view_size);
        }
        mapping.reset();
        file.reset();
        EXPECT_EQ(test_support::file_size(path), c.size_after);
    }
}

TEST_F(mappings, of_a_handle_that_is_not_a_file)
{
    // A valid handle of the wrong kind: a mapping object, so the refusal is about its type and not
    // about a closed or null handle.
    kernel_handle memory(page_file_memory(nullptr, 4096));
    ASSERT_NE(memory.get(), nullptr);
    SetLastError(1234);
    kernel_handle mapping(
        CreateFileMappingA(memory.get(), nullptr, PAGE_READWRITE, 0, 4096, nullptr));
    EXPECT_EQ(mapping.get(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(mappings, of_a_file_of_four_gib_and_sixteen_bytes)
{
    // The size needs more than 32 bits. Were the high word dropped, the whole mapping would look
    // like 16 bytes.
    std::string path = dir.make_sparse_file("big", (1ULL << 32) + 16);
    kernel_handle file(open_file(path, GENERIC_READ, FILE_SHARE_READ));
    ASSERT_TRUE(file.valid());
    kernel_handle mapping(CreateFileMappingA(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    ASSERT_NE(mapping.get(), nullptr) << GetLastError();
    // A short view works with pointers of either width, although the object itself is larger than
    // 4 GiB.
    owned_view head(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 16));
    ASSERT_NE(head.get(), nullptr) << GetLastError();
    EXPECT_TRUE(all_zero(head.get(), 16));
    SetLastError(1234);
    owned_view whole(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    // With 4-byte pointers the full length cannot fit in the address space and the view is
    // refused. Otherwise the file's last byte, at offset 2^32 + 15, must be readable.
    if (sizeof(void*) == 4) {
        EXPECT_EQ(whole.get(), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    } else {
        ASSERT_NE(whole.get(), nullptr) << GetLastError();
        EXPECT_EQ(whole.get()[(1ULL << 32) + 15], 0);
    }
}

TEST_F(mappings, of_the_page_file_refuses_size_and_protection_0)
{
    struct refused_case {
        const char* what;
        const char* name;
        DWORD size;
        DWORD protect;
    };
    // Must outlive the table below, whose rows keep pointers into this string.
    const std::string name = unique_name("refused");
    // Page-file memory has no file to take a size from, so size 0 is an error here, with or
    // without a name.
    const refused_case cases[] = {
        {"size 0, unnamed", nullptr, 0, PAGE_READWRITE},
        {"size 0, named", name.c_str(), 0, PAGE_READWRITE},
        {"protection 0", name.c_str(), 4096, 0},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(1234);
        kernel_handle mapping(page_file_memory(c.name, c.size, c.protect));
        EXPECT_EQ(mapping.get(), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST_F(mappings, of_the_page_file_start_zeroed)
{
    const std::string named = unique_name("zeroed");
    // The cast gives both list elements the type const char*; a bare nullptr has its own type, and
    // the list's type could not be deduced.
    for (const char* name : {static_cast<const char*>(nullptr), named.c_str()}) {
        kernel_handle mapping(page_file_memory(name, 65536));
        ASSERT_NE(mapping.get(), nullptr);
        owned_view view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_NE(view.get(), nullptr);
        EXPECT_TRUE(all_zero(view.get(), 65536));
    }
}

namespace {

// Fills a unique name up to the exact length. The length must be at least that of the unique part,
// since the subtraction is unsigned.
std::string padded_name(size_t length)
{
    std::string name = unique_name("len");
    return name + std::string(length - name.size(), 'n');
}

struct name_case {
    std::string name;
    DWORD error; // 0: a new object
};

} // namespace

TEST_F(mappings, name_rules)
{
    const std::string u = unique_name("name");
    // A backslash is refused with 3 after anything but the exact prefixes, so "local\" and
    // "GLOBAL\" fail on letter case alone, and a leading backslash gives 161. Forward slashes are
    // ordinary characters. The longest name accepted is 259 characters, and an empty name makes an
    // unnamed object.
    const name_case cases[] = {
        {"local\\" + u, 3},
        {"GLOBAL\\" + u, 3},
        {"Foo\\" + u, 3},
        {"C:\\data\\" + u + ".dat", 3},
        {u + "\\", 3},
        {"\\" + u, 161},
        {"C:/data/" + u + ".dat", 0},
        {u + "/b", 0},
        {padded_name(259), 0},
        {padded_name(260), 206},
        {padded_name(300), 206},
        {"", 0},
    };
    for (const name_case& c : cases) {
        // The length is part of the trace because the padded names differ in little else.
        SCOPED_TRACE("name \"" + c.name + "\" (" + std::to_string(c.name.size()) + ")");
        SetLastError(1234);
        kernel_handle mapping(page_file_memory(c.name.c_str(), 4096));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(mapping.get() != nullptr, c.error == 0);
    }
}

namespace {

// Both names are asked for while the first object is still open. The second size may differ from
// the first object's 4096 bytes, to show that an existing object ignores it.
struct name_pair_case {
    const char* what;
    std::string first;
    std::string second;
    DWORD second_size;
    bool same;
};

} // namespace

// The second create either opens the first's object (ERROR_ALREADY_EXISTS,
// its memory, its
// size whatever was asked) or makes a new, zeroed one.
TEST_F(mappings, names_that_meet_and_names_that_do_not)
{
    const std::string u = unique_name("pair");
    // Names differing only in letter case are separate objects. "Local\" names the same space as
    // no prefix, while "Global\" is a space of its own. Two empty names never meet.
    const name_pair_case cases[] = {
        {"same name", u + "same", u + "same", 65536, true},
        {"letter case differs", u + "case", u + "CASE", 4096, false},
        {"Local\\ prefix", u + "local", "Local\\" + u + "local", 4096, true},
        {"Local\\ on both", "Local\\" + u + "both", u + "both", 4096, true},
        {"Global\\ and no prefix", u + "global", "Global\\" + u + "global", 4096, false},
        {"Global\\ and Local\\", "Local\\" + u + "gl", "Global\\" + u + "gl", 4096, false},
        {"two unnamed", "", "", 4096, false},
    };
    for (const name_pair_case& c : cases) {
        SCOPED_TRACE(c.what);
        kernel_handle first(page_file_memory(c.first.c_str(), 4096));
        ASSERT_NE(first.get(), nullptr) << GetLastError();
        owned_view first_view(MapViewOfFile(first.get(), FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_NE(first_view.get(), nullptr);
        // A mark in byte 0 shows whether the second view sees the first's memory; byte 1 is later
        // written the other way round.
        first_view.get()[0] = 'm';

        SetLastError(1234);
        kernel_handle second(page_file_memory(c.second.c_str(), c.second_size));
        ASSERT_NE(second.get(), nullptr) << GetLastError();
        EXPECT_EQ(GetLastError(), c.same ? static_cast<DWORD>(ERROR_ALREADY_EXISTS) : 0u);
        owned_view second_view(MapViewOfFile(second.get(), FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_NE(second_view.get(), nullptr);
        // In the first row 65536 bytes were asked for, yet the view must be 4096 long, the size of
        // the object already there.
        EXPECT_EQ(query(second_view.get()).RegionSize, c.same ? 4096u : whole_pages(c.second_size));
        EXPECT_EQ(second_view.get()[0], c.same ? 'm' : 0);
        second_view.get()[1] = 's';
        // Sharing has to work in both directions; for separate objects the first view still holds
        // its initial zero here.
        EXPECT_EQ(first_view.get()[1], c.same ? 's' : 0);
    }
}

TEST_F(mappings, an_existing_name_asked_read_only_gives_the_same_memory)
{
    const std::string name = unique_name("protection");
    kernel_handle first(page_file_memory(name.c_str(), 4096, PAGE_READWRITE));
    ASSERT_NE(first.get(), nullptr);
    owned_view writer(MapViewOfFile(first.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(writer.get(), nullptr);
    writer.get()[0] = 'm';
    // Asks for less than the object was made with; the name still opens it, and the last error
    // tells that it existed.
    kernel_handle second(page_file_memory(name.c_str(), 4096, PAGE_READONLY));
    ASSERT_NE(second.get(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    owned_view reader(MapViewOfFile(second.get(), FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(reader.get(), nullptr);
    EXPECT_EQ(reader.get()[0], 'm');
}

// A reader made the object over its file read-only, denying writers; a later
// caller asks for write access under the same name, with another file of the
// same name in another directory or with page-file memory. The object keeps
// the protection it was made with: the write view is refused, and the
// reader's file is never written.
TEST_F(mappings, an_existing_read_only_object_refuses_a_write_view_whatever_is_asked)
{
    // The two files hold different letters, so the first byte of a view tells which file it shows.
    std::string readers = dir.write_file("reader_data", std::string(PAGE_BYTES, 'r'));
    std::string writers = dir.write_file("writer_data", std::string(PAGE_BYTES, 'w'));
    const std::string name = unique_name("read_only_object");
    // Opened for reading and sharing only reading, so no one can open this file for writing while
    // the handle lives.
    kernel_handle reader_file(open_file(readers, GENERIC_READ, FILE_SHARE_READ));
    ASSERT_TRUE(reader_file.valid());
    kernel_handle object(
        CreateFileMappingA(reader_file.get(), nullptr, PAGE_READONLY, 0, 0, name.c_str()));
    ASSERT_NE(object.get(), nullptr);

    kernel_handle writer_file(open_file(writers, READ_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
    ASSERT_TRUE(writer_file.valid());
    // INVALID_HANDLE_VALUE as the file asks for page-file memory. Neither backing is used, because
    // the name already exists.
    for (HANDLE backing : {writer_file.get(), INVALID_HANDLE_VALUE}) {
        SCOPED_TRACE(backing == INVALID_HANDLE_VALUE ? "page-file memory" : "another file");
        kernel_handle opened(
            CreateFileMappingA(backing, nullptr, PAGE_READWRITE, 0, PAGE_BYTES, name.c_str()));
        // Asking for PAGE_READWRITE is no error at this point; the refusal comes only when a
        // writable view is mapped.
        ASSERT_NE(opened.get(), nullptr) << GetLastError();
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        owned_view writable(MapViewOfFile(opened.get(), FILE_MAP_WRITE, 0, 0, 0));
        EXPECT_EQ(writable.get(), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // The same handle still gives a read view, so only the write access was refused and not
        // the object.
        owned_view readable(MapViewOfFile(opened.get(), FILE_MAP_READ, 0, 0, 0));
        ASSERT_NE(readable.get(), nullptr);
        EXPECT_EQ(readable.get()[0], 'r') << "the name leads to the reader's object";
    }
    object.reset();
    reader_file.reset();
    EXPECT_EQ(test_support::file_size(readers), PAGE_BYTES);
}
