/*
 * Makes a uniquely named directory under TMPDIR or /tmp, fills it through plain POSIX calls and
 * deletes the whole tree in the destructor. The two file makers create through open_new, which
 * empties an existing file. Failed calls end in fail, which throws with the path and the text of
 * errno; the destructor instead passes over what it cannot remove.
 */
#include "temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

const char TEST_SUPPORT_PATH_SEPARATOR = '/';

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path)
{
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Returning 0 keeps nftw going, so an entry that cannot be removed does not stop the rest.
int remove_entry(const char* path, const struct stat*, int, FTW*)
{
    ::remove(path);
    return 0;
}

int open_new(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot create", path);
    return fd;
}

} // namespace

temp_dir::temp_dir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/mm_map_test_XXXXXX";
    // mkdtemp writes the chosen letters over the X's in place, so pattern then holds the real
    // name.
    if (mkdtemp(&pattern[0]) == nullptr)
        fail("cannot make a directory like", pattern);
    root_ = pattern;
}

temp_dir::~temp_dir()
{
    // FTW_DEPTH visits contents before their directory, which must be empty to be removed;
    // FTW_PHYS removes a symbolic link itself and leaves its target alone.
    nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string temp_dir::path(const std::string& name) const
{
    return root_ + TEST_SUPPORT_PATH_SEPARATOR + name;
}

std::string temp_dir::write_file(const std::string& name, const std::string& contents) const
{
    std::string full = path(name);
    int fd = open_new(full);
    size_t done = 0;
    while (done < contents.size()) {
        // write may take part of the data: with 10 bytes and 4 taken, the next turn starts at
        // offset 4 with 6 left.
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            fail("cannot write", full);
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return full;
}

std::string temp_dir::make_sparse_file(const std::string& name, uint64_t size) const
{
    std::string full = path(name);
    int fd = open_new(full);
    // Growing the empty file past its end writes no data.
    int rc = ftruncate(fd, static_cast<off_t>(size));
    ::close(fd);
    if (rc != 0)
        fail("cannot size", full);
    return full;
}

std::string temp_dir::make_subdir(const std::string& name) const
{
    std::string full = path(name);
    // A name already in use throws, unlike for files.
    if (mkdir(full.c_str(), 0755) != 0)
        fail("cannot make", full);
    return full;
}

uint64_t file_size(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        fail("cannot stat", path);
    return static_cast<uint64_t>(st.st_size);
}

std::string read_file(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open", path);
    std::string contents;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            fail("cannot read", path);
        }
        if (n == 0)
            break;
        contents.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return contents;
}

} // namespace test_support
