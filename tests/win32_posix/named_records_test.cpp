// The record of an entry as openers take it: one that does not hold is
// refused, and without extended attributes it is the entry's bytes.
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "child_process.h"
#include "named_format/record.h"
#include "named_test_helpers.h"
#include "system_message.h"
#include "namespace_dirs.h"
#include "private_root.h"
#include "temp_dir.h"

namespace {

using namespace named_test;

// Args: a directory to make a ramfs of (it keeps no extended attributes)
// and use as the root, a file of one page. Makes an object over the file,
// tells the size of its entry, opens the name again and tells what the
// second view reads and whether the entry is gone after both closes.
TEST_CHILD_ROLE(no_attributes)
{
    const std::string dir = args.at(0);
    if (!mounted_privately("ramfs", dir, "mode=1777"))
        return 0;
    w32p_namespace_use_shm_dir(dir.c_str());
    HANDLE file = open_file(args.at(1), GENERIC_READ);
    HANDLE made = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, "over_ramfs");
    if (made == nullptr) {
        test_support::child_say(failure());
        return 0;
    }
    const std::string entry = private_root::local_dir(dir) + "/over_ramfs";
    test_support::child_say(std::to_string(test_support::file_size(entry)));
    HANDLE joined = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, "over_ramfs");
    const char* view = joined != nullptr && GetLastError() == ERROR_ALREADY_EXISTS
                           ? static_cast<const char*>(MapViewOfFile(joined, FILE_MAP_READ, 0, 0, 0))
                           : nullptr;
    test_support::child_say(view != nullptr ? std::string(view, 4) : failure());
    if (view != nullptr)
        UnmapViewOfFile(view);
    CloseHandle(joined);
    CloseHandle(made);
    CloseHandle(file);
    test_support::child_say(exists(entry) ? "left" : "gone");
    return 0;
}

// Where the record of memory of one page starts.
const off_t RECORD_MEMORY_OFFSET = static_cast<off_t>(nf_record_offset(NF_RECORD_MEMORY, PAGE));

// The record's bytes where the entry keeps them: in its attribute when it
// is empty (an object over a file), else at `offset`.
class entry_record {
public:
    entry_record(int fd, off_t offset) : fd_(fd), offset_(offset)
    {
        struct stat st;
        in_attribute_ = fstat(fd, &st) == 0 && st.st_size == 0;
        ssize_t length = in_attribute_ ? fgetxattr(fd, NF_RECORD_ATTRIBUTE, bytes_, sizeof bytes_)
                                       : pread(fd, bytes_, sizeof bytes_, offset);
        length_ = length > 0 ? static_cast<size_t>(length) : 0;
    }
    size_t length() const { return length_; }
    unsigned char* at(off_t field) { return bytes_ + field; }
    bool write_back() const
    {
        return in_attribute_
                   ? fsetxattr(fd_, NF_RECORD_ATTRIBUTE, bytes_, length_, 0) == 0
                   : pwrite(fd_, bytes_, length_, offset_) == static_cast<ssize_t>(length_);
    }

private:
    int fd_;
    off_t offset_;
    bool in_attribute_ = false;
    unsigned char bytes_[NF_RECORD_SIZE_MAX];
    size_t length_ = 0;
};

// An entry whose record this library cannot read, or whose file is not
// the one recorded (the same inode on another device), is never taken for
// the object: the next opener of a held name whose record was changed is
// refused, with a text.
TEST(named_records, an_entry_whose_record_does_not_hold_is_refused)
{
    test_support::temp_dir files;
    const std::string backing = files.write_file("recorded", std::string(PAGE, 'r'));
    struct record_case {
        const char* what;
        bool over_file;
        off_t at;
        uint64_t value;
        size_t bytes;
        DWORD code;
        const char* text;
    };
    const std::vector<record_case> cases = {
        {"the version before", false, NF_RECORD_AT_VERSION,
         (uint64_t)NF_RECORD_MAGIC[NF_RECORD_AT_VERSION] - 1, 1, ERROR_ACCESS_DENIED,
         "holds no record"},
        {"an unknown protection", false, NF_RECORD_AT_PROTECT, 0x40, 4, ERROR_ACCESS_DENIED,
         "holds no record"},
        {"a size that its offset does not match", false, NF_RECORD_AT_SIZE, 1 << 20, 8,
         ERROR_ACCESS_DENIED, "holds no record"},
        {"another device", true, NF_RECORD_AT_DEVICE, 0, 8, ERROR_FILE_INVALID,
         "deleted or replaced"},
    };
    for (const record_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string entry = private_root::local_dir(private_root::own()) + "/recorded";
        HANDLE file = c.over_file ? open_file(backing) : INVALID_HANDLE_VALUE;
        HANDLE held = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, PAGE, "recorded");
        ASSERT_NE(held, nullptr) << failure();
        int fd = open(entry.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        entry_record record(fd, c.over_file ? 0 : RECORD_MEMORY_OFFSET);
        ASSERT_GT(record.length(), static_cast<size_t>(NF_RECORD_AT_DEVICE + 8));
        uint64_t value = c.value;
        if (c.at == NF_RECORD_AT_DEVICE) {
            std::memcpy(&value, record.at(c.at), sizeof value);
            value += 1;
        }
        std::memcpy(record.at(c.at), &value, c.bytes);
        ASSERT_TRUE(record.write_back());
        close(fd);

        HANDLE again = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, PAGE, "recorded");
        EXPECT_EQ(again, nullptr);
        EXPECT_EQ(GetLastError(), c.code);
        EXPECT_NE(test_support::system_message(c.code).find(c.text), std::string::npos)
            << test_support::system_message(c.code);
        CloseHandle(again);
        CloseHandle(held);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        EXPECT_FALSE(exists(entry));
    }
}

// Where the file system keeps no extended attributes of users, the record
// of an object over a file is the entry's bytes, and a second opener reads
// it there.
TEST(named_records, without_extended_attributes_the_record_is_the_entry_s_bytes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a mount of its own needs root here";
    test_support::temp_dir files;
    const std::string backing = files.write_file("data", std::string(PAGE, 'd'));
    const std::string root = files.path("ramfs");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    auto child = test_support::child_process::start("no_attributes", {root, backing});
    std::string size = child.read_line(CHILD_TIMEOUT_MS);
    if (size == "cannot unshare") {
        EXPECT_EQ(child.wait(CHILD_TIMEOUT_MS), 0);
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_EQ(size, std::to_string(NF_RECORD_HEADER_SIZE + backing.size()));
    EXPECT_EQ(child.read_line(CHILD_TIMEOUT_MS), "dddd");
    EXPECT_EQ(child.read_line(CHILD_TIMEOUT_MS), "gone");
    EXPECT_EQ(child.wait(CHILD_TIMEOUT_MS), 0);
}

} // namespace
