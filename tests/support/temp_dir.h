// A fresh directory for one test, removed with everything in it when the
// object goes. Its file helpers use the platform's own calls (POSIX natively,
// never the kernel-call layer under test), so they can prepare and inspect
// files independently of the code being tested.
#ifndef TEST_SUPPORT_TEMP_DIR_H
#define TEST_SUPPORT_TEMP_DIR_H

#include <cstdint>
#include <string>

namespace test_support {

extern const char TEST_SUPPORT_PATH_SEPARATOR;

class temp_dir {
public:
    temp_dir(); // throws std::runtime_error when no directory can be made
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& name) const;

    // Each returns the full path of the file it made (replacing any old one).
    std::string write_file(const std::string& name, const std::string& contents) const;
    // Holes only, so that 4 GiB and more cost no disk.
    std::string make_sparse_file(const std::string& name, uint64_t size) const;
    std::string make_subdir(const std::string& name) const;

private:
    std::string root_;
};

// Both throw std::runtime_error when the file cannot be read.
uint64_t file_size(const std::string& path);
std::string read_file(const std::string& path);

} // namespace test_support

#endif
