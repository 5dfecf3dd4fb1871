// MapViewOfFile's access rules and sizes, VirtualQuery of views, and
// UnmapViewOfFile of what is and is not a view.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kernel_conformance.h"

using namespace kernel_conformance;

namespace {

// Maps views of page-file and file-backed mappings and checks the access granted, what
// VirtualQuery reports and which addresses can be unmapped. The access test crosses MAPPING_KINDS
// with ACCESS_CASES and has make_mapping build a new mapping for each pair. Where a test checks
// the last error, it first sets it to 1234, so that a value left by an earlier call cannot pass
// for the result.
const DWORD READ_WRITE = GENERIC_READ | GENERIC_WRITE;

// One mapping of each kind the library makes, with the handles behind it.
struct mapping_kind {
    const char* what;
    bool file_backed;
    // Also decides the access with which make_mapping opens the file.
    DWORD protect;
};

const mapping_kind MAPPING_KINDS[] = {
    {"page file, read-write", false, PAGE_READWRITE},
    {"page file, read-only", false, PAGE_READONLY},
    {"file, read-write", true, PAGE_READWRITE},
    {"file, read-only", true, PAGE_READONLY},
};

struct made_mapping {
    kernel_handle file;
    kernel_handle mapping;
};

made_mapping make_mapping(const test_support::temp_dir& dir, const mapping_kind& kind)
{
    made_mapping m;
    if (kind.file_backed) {
        std::string path = dir.write_file("f", std::string(8192, 'f'));
        DWORD access = kind.protect == PAGE_READONLY ? GENERIC_READ : READ_WRITE;
        m.file = kernel_handle(open_file(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE));
    }
    HANDLE source = kind.file_backed ? m.file.get() : INVALID_HANDLE_VALUE;
    m.mapping = kernel_handle(
        CreateFileMappingA(source, nullptr, kind.protect, 0, kind.file_backed ? 0 : 8192, nullptr));
    return m;
}

struct access_case {
    const char* what;
    DWORD access;
    DWORD protect_of_view; // on a read-write mapping
    // Marks the cases that a PAGE_READONLY mapping must refuse.
    bool needs_write;
};

const access_case ACCESS_CASES[] = {
    {"FILE_MAP_READ", FILE_MAP_READ, PAGE_READONLY, false},
    {"FILE_MAP_WRITE", FILE_MAP_WRITE, PAGE_READWRITE, true},
    {"read and write", FILE_MAP_READ | FILE_MAP_WRITE, PAGE_READWRITE, true},
    {"access 0", 0, PAGE_NOACCESS, false},
};

} // namespace

using views = conformance_test;

TEST_F(views, access_rules)
{
    for (const mapping_kind& kind : MAPPING_KINDS) {
        for (const access_case& c : ACCESS_CASES) {
            SCOPED_TRACE(std::string(kind.what) + ", " + c.what);
            made_mapping m = make_mapping(dir, kind);
            ASSERT_NE(m.mapping.get(), nullptr) << GetLastError();
            // Of the 16 pairs 4 are refused: the two write cases on each of the two read-only
            // kinds. Access 0 is granted on every kind.
            const bool refused = c.needs_write && kind.protect == PAGE_READONLY;
            SetLastError(1234);
            owned_view view(MapViewOfFile(m.mapping.get(), c.access, 0, 0, 0));
            EXPECT_EQ(view.get() == nullptr, refused);
            // Success must leave the last error untouched, so 1234 has to survive the call.
            EXPECT_EQ(GetLastError(), refused ? static_cast<DWORD>(ERROR_ACCESS_DENIED) : 1234u);
            if (view.get() == nullptr)
                continue;
            MEMORY_BASIC_INFORMATION info = query(view.get());
            // One expected value per case is enough: on a read-only mapping only the read and
            // access 0 cases get this far, and their protection is the same there.
            EXPECT_EQ(info.Protect, c.protect_of_view);
            EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_MAPPED));
            EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
            if (c.needs_write)
                view.get()[0] = 'w';
            // A view made with access 0 is PAGE_NOACCESS, and reading it would fault.
            if (c.access != 0) {
                // Expects the 'w' just written, else the 'f' that fills the file, else the 0 with
                // which page-file memory starts.
                EXPECT_EQ(view.get()[0], c.needs_write ? 'w' : kind.file_backed ? 'f' : 0);
            }
        }
    }
}

TEST_F(views, size_0_is_the_whole_mapping_in_whole_pages)
{
    kernel_handle mapping(page_file_memory(nullptr, 5000));
    ASSERT_NE(mapping.get(), nullptr);
    owned_view view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view.get(), nullptr);
    MEMORY_BASIC_INFORMATION info = query(view.get());
    EXPECT_EQ(info.BaseAddress, view.get());
    EXPECT_EQ(info.AllocationBase, view.get());
    EXPECT_EQ(info.RegionSize, 8192u);
    view.get()[4999] = 'e';
}

TEST_F(views, query_inside_a_view_names_its_base)
{
    kernel_handle mapping(page_file_memory(nullptr, 3 * 4096));
    ASSERT_NE(mapping.get(), nullptr);
    owned_view view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 2 * 4096));
    ASSERT_NE(view.get(), nullptr);
    MEMORY_BASIC_INFORMATION info = query(view.get() + 4096 + 10);
    EXPECT_EQ(info.BaseAddress, view.get() + 4096);
    EXPECT_EQ(info.AllocationBase, view.get());
    EXPECT_EQ(info.RegionSize, 4096u);
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READONLY));
}

TEST_F(views, a_view_outlives_both_handles)
{
    std::string path = dir.write_file("f", std::string(4096, 'a'));
    kernel_handle file(open_file(path, READ_WRITE, 0));
    ASSERT_TRUE(file.valid());
    kernel_handle mapping(CreateFileMappingA(file.get(), nullptr, PAGE_READWRITE, 0, 0, nullptr));
    ASSERT_NE(mapping.get(), nullptr);
    owned_view view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view.get(), nullptr);
    EXPECT_TRUE(mapping.reset());
    EXPECT_TRUE(file.reset());
    EXPECT_EQ(view.get()[4095], 'a');
    view.get()[0] = 'z';
    EXPECT_TRUE(view.reset());
    EXPECT_EQ(test_support::read_file(path), "z" + std::string(4095, 'a'));
}

TEST_F(views, unmap_refuses_what_is_not_a_view_base)
{
    kernel_handle mapping(page_file_memory(nullptr, 2 * 4096));
    ASSERT_NE(mapping.get(), nullptr);
    owned_view view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view.get(), nullptr);
    // An address inside a view is left out: Windows and Wine unmap the view
    // that holds it.
    auto heap = std::make_unique<char[]>(64);
    struct not_a_base {
        const char* what;
        const void* address;
    };
    const not_a_base cases[] = {
        {"NULL", nullptr},
        {"heap memory", heap.get()},
    };
    for (const not_a_base& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(1234);
        EXPECT_FALSE(UnmapViewOfFile(c.address));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    }
    char* base = view.get();
    EXPECT_TRUE(view.reset());
    SetLastError(1234);
    EXPECT_FALSE(UnmapViewOfFile(base));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

TEST_F(views, of_a_handle_that_is_not_a_mapping)
{
    kernel_handle file(open_file(dir.write_file("f", "data"), READ_WRITE, 0));
    ASSERT_TRUE(file.valid());
    for (HANDLE h : {file.get(), static_cast<HANDLE>(nullptr)}) {
        SetLastError(1234);
        EXPECT_EQ(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}
