// The record of an entry, at its end or in its attribute: what one process
// writes, any other (and a lister) reads back, and anything else is no
// record.
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "named_format/record.h"

namespace {

// What a build of the record's last version wrote, which this one refuses.
const unsigned char PREVIOUS_VERSION = NF_RECORD_MAGIC[NF_RECORD_AT_VERSION] - 1;

// An entry as a file: `size` bytes with the record's bytes at the end.
class entry_file {
public:
    entry_file() : fd_(memfd_create("entry", MFD_CLOEXEC)) {}
    ~entry_file() { close(fd_); }
    void write(const unsigned char* bytes, size_t length, uint64_t offset)
    {
        ASSERT_EQ(ftruncate(fd_, static_cast<off_t>(offset + length)), 0);
        ASSERT_EQ(pwrite(fd_, bytes, length, static_cast<off_t>(offset)),
                  static_cast<ssize_t>(length));
    }
    // As the record of an object over a file is kept where the file system
    // has attributes of users; false where it has none (memfd of older
    // kernels).
    bool attach(const unsigned char* bytes, size_t length)
    {
        if (fsetxattr(fd_, NF_RECORD_ATTRIBUTE, bytes, length, 0) == 0)
            return true;
        EXPECT_EQ(errno, ENOTSUP) << strerror(errno);
        return false;
    }
    bool read(nf_record* record, unsigned char bytes[NF_RECORD_SIZE_MAX]) const
    {
        struct stat st;
        return fstat(fd_, &st) == 0 &&
               nf_record_read(fd_, static_cast<uint64_t>(st.st_size), bytes, record) == 1;
    }

private:
    int fd_;
};

// path must outlive the record.
nf_record file_record(const std::string& path)
{
    return nf_record{NF_RECORD_FILE, NF_RECORD_READWRITE, 12345,      0x801,
                     987654321,      path.data(),         path.size()};
}

nf_record memory_record(uint64_t size)
{
    return nf_record{NF_RECORD_MEMORY, NF_RECORD_READONLY, size, 0, 0, nullptr, 0};
}

TEST(named_record, what_is_written_reads_back_at_its_offset)
{
    const std::string path = "/data/x.dat";
    const std::string longest_path(NF_RECORD_PATH_MAX, 'p');
    for (const nf_record& written :
         {file_record(path), file_record(longest_path), memory_record(1), memory_record(65536),
          memory_record(65537), memory_record(0)}) {
        SCOPED_TRACE(std::to_string(written.kind) + " " + std::to_string(written.size) + " " +
                     std::to_string(written.path_length));
        unsigned char bytes[NF_RECORD_SIZE_MAX];
        size_t length = nf_record_encode(&written, bytes);
        EXPECT_EQ(length, NF_RECORD_HEADER_SIZE + written.path_length);
        for (bool in_attribute : {false, true}) {
            if (in_attribute && written.kind != NF_RECORD_FILE)
                continue;
            SCOPED_TRACE(in_attribute ? "in the attribute" : "in the bytes");
            entry_file entry;
            if (in_attribute) {
                if (!entry.attach(bytes, length))
                    GTEST_SKIP() << "memfd keeps no attributes of users here";
            } else {
                entry.write(bytes, length, nf_record_offset(written.kind, written.size));
            }
            nf_record read{};
            unsigned char read_bytes[NF_RECORD_SIZE_MAX];
            ASSERT_TRUE(entry.read(&read, read_bytes));
            EXPECT_EQ(read.kind, written.kind);
            EXPECT_EQ(read.protect, written.protect);
            EXPECT_EQ(read.size, written.size);
            EXPECT_EQ(read.device, written.device);
            EXPECT_EQ(read.inode, written.inode);
            EXPECT_EQ(
                std::string(read.path, read.path_length),
                std::string(written.path != nullptr ? written.path : "", written.path_length));
        }
    }
}

// The bytes that every build reads and writes, field by field: what other
// processes and older tools rely on, so a change here is a new version.
TEST(named_record, a_record_s_bytes_are_those_of_the_format)
{
    if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__)
        GTEST_SKIP() << "the golden record is little-endian";
    const std::string path = "/data/x.dat";
    const unsigned char golden[] = {
        'm',  'm',  '_',  'm',  'a',  'p',  0x03, '\n', // magic, version 3
        0x02, 0x00, 0x00, 0x00,                         // kind: a file
        0x04, 0x00, 0x00, 0x00,                         // protection: read and write
        0x39, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // size 12345
        0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // device 0x801
        0xb1, 0x68, 0xde, 0x3a, 0x00, 0x00, 0x00, 0x00, // inode 987654321
        0x0b, 0x00, 0x00, 0x00,                         // path length 11
        0x00, 0x00, 0x00, 0x00,                         //
        '/',  'd',  'a',  't',  'a',  '/',  'x',  '.',  'd', 'a', 't'};
    unsigned char bytes[NF_RECORD_SIZE_MAX];
    const nf_record record = file_record(path);
    ASSERT_EQ(nf_record_encode(&record, bytes), sizeof golden);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), sizeof golden),
              std::string(reinterpret_cast<const char*>(golden), sizeof golden));
}

// Memory ends at a multiple of 64 KiB before its record, the record of a
// file's object is the whole entry.
TEST(named_record, offsets_keep_memory_and_record_apart)
{
    EXPECT_EQ(nf_record_offset(NF_RECORD_FILE, 1u << 20), 0u);
    EXPECT_EQ(nf_record_offset(NF_RECORD_MEMORY, 0), 0u);
    EXPECT_EQ(nf_record_offset(NF_RECORD_MEMORY, 1), 65536u);
    EXPECT_EQ(nf_record_offset(NF_RECORD_MEMORY, 65536), 65536u);
    EXPECT_EQ(nf_record_offset(NF_RECORD_MEMORY, 65537), 131072u);
}

// Each case spoils one thing of a good record of a file, at offset 0 or in
// the attribute (-1); a record of memory is never in the attribute.
TEST(named_record, anything_but_a_whole_record_of_this_version_is_none)
{
    const struct {
        const char* what;
        size_t at;            // byte to change
        unsigned char value;  // its new value
        size_t length_change; // bytes cut from the end
        int64_t offset;       // where the record is written
    } cases[] = {
        {"the version before", NF_RECORD_AT_VERSION, PREVIOUS_VERSION, 0, 0},
        {"another magic", 0, 'M', 0, 0},
        {"an unknown kind", NF_RECORD_AT_KIND, 3, 0, 0},
        {"no kind", NF_RECORD_AT_KIND, 0, 0, 0},
        {"an unknown protection", NF_RECORD_AT_PROTECT, 0x40, 0, 0},
        {"a longer path than there is", NF_RECORD_AT_PATH_LENGTH, 12, 0, 0},
        {"a shorter path than there is", NF_RECORD_AT_PATH_LENGTH, 10, 0, 0},
        {"a NUL in the path", NF_RECORD_AT_PATH + 2, 0, 0, 0},
        {"cut in its header", 0, 'm', 11 + 20, 0},
        {"a record of a file after memory", 0, 'm', 0, NF_RECORD_MEMORY_ALIGNMENT},
        {"the version before in the attribute", NF_RECORD_AT_VERSION, PREVIOUS_VERSION, 0, -1},
        {"a longer path than the attribute has", NF_RECORD_AT_PATH_LENGTH, 12, 0, -1},
        {"cut in its header in the attribute", 0, 'm', 11 + 20, -1},
        {"a record of memory in the attribute", NF_RECORD_AT_KIND, NF_RECORD_MEMORY, 0, -1},
    };
    const std::string path = "/data/x.dat"; // 11 bytes
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char bytes[NF_RECORD_SIZE_MAX];
        nf_record written = file_record(path);
        written.size = 0; // so that memory's record, too, would stand at 0
        size_t length = nf_record_encode(&written, bytes);
        bytes[c.at] = c.value;
        entry_file entry;
        if (c.offset < 0) {
            if (!entry.attach(bytes, length - c.length_change))
                GTEST_SKIP() << "memfd keeps no attributes of users here";
        } else {
            entry.write(bytes, length - c.length_change, static_cast<uint64_t>(c.offset));
        }
        nf_record read;
        unsigned char read_bytes[NF_RECORD_SIZE_MAX];
        EXPECT_FALSE(entry.read(&read, read_bytes));
    }
}

// The size of memory tells where its record must be: a record in the
// block after 128 KiB is only that of memory whose size ends there.
TEST(named_record, memory_whose_size_does_not_lead_to_its_record_is_none)
{
    const struct {
        uint64_t size;
        bool found;
    } cases[] = {{65537, true}, {131072, true}, {65536, false}, {1, false}, {131073, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        unsigned char bytes[NF_RECORD_SIZE_MAX];
        nf_record written = memory_record(c.size);
        size_t length = nf_record_encode(&written, bytes);
        entry_file entry;
        entry.write(bytes, length, 131072);
        nf_record read;
        unsigned char read_bytes[NF_RECORD_SIZE_MAX];
        EXPECT_EQ(entry.read(&read, read_bytes), c.found);
    }
}

} // namespace
