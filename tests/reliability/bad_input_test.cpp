// Bad input through the exported functions: names at and past every length
// limit, every byte value, namespace prefixes and path-like parts, extreme
// sizes, every mode bit and open flag. Each gets its documented status and
// text, nothing crashes, and nothing appears outside what the call names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

#if !defined(_WIN32)
#include <dirent.h>
#include <unistd.h>

#include "named_format/layout.h"
#endif

#include "kernel_answers.h"
#include "namespace_entries.h"
#include "leak_check.h"
#include "mem_map_capi.h"
#include "temp_dir.h"

namespace {

using name = std::optional<std::string>;

constexpr uint32_t R = MMAP_MODE_READ;
constexpr uint32_t W = MMAP_MODE_WRITE;
constexpr uint32_t S = MMAP_MODE_SHARED;
// Zero is not the code of a failure, so it can stand for the absence of a text. run compares the
// whole list with {NO_TEXT}, so it has to be the only element of codes.
constexpr uint32_t NO_TEXT = 0;
// Not a code: the library's own text for a mode without read or write.
constexpr uint32_t MODE_TEXT = 0xFFFFFFFFu;
// Searched for as a substring, so whatever the library puts after these words is left open.
const char MODE_TEXT_START[] = "The mode has neither MMAP_MODE_READ nor MMAP_MODE_WRITE";
constexpr uint32_t CODE_INVALID_NAME = 123; // Wine's answer for bytes Windows refuses in paths

// One row of input and expected outcome. A name of nullopt reaches the setter as a null pointer,
// while "" reaches it as an empty string; the two give different results. Several codes are
// alternatives: a match with one of them is enough.
struct bad_case {
    std::string what;
    name file;
    name map;
    uint32_t size;
    uint32_t mode;
    int32_t status;
    // The code whose text is recorded; NO_TEXT when none may be.
    std::vector<uint32_t> codes;
};

// n is unsigned, so a caller that subtracts must keep the result from going below zero. The map
// names do: the marker has at most 15 characters and "_m" adds two, which leaves 259 - 17 = 242 or
// more.
std::string repeat(char c, size_t n)
{
    return std::string(n, c);
}

// Entries of a directory whose names carry the marker of this test.
std::set<std::string> marked_entries(const std::string& dir, const std::string& marker)
{
    // Holds full paths, so equal names in two directories stay apart. A directory that cannot be
    // opened gives an empty set, the same as one without marked entries. The search covers one
    // level and does not descend.
    std::set<std::string> found;
#if defined(_WIN32)
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        if (std::strstr(entry.cFileName, marker.c_str()) != nullptr)
            found.insert(dir + "\\" + entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
#else
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return found;
    while (dirent* entry = readdir(d))
        if (std::strstr(entry->d_name, marker.c_str()) != nullptr)
            found.insert(dir + "/" + entry->d_name);
    closedir(d);
#endif
    return found;
}

// Frame for tests that feed one bad value at a time to a fresh handle. SetUp picks a random
// marker, warms up the namespaces and records which marked entries exist; run opens a handle for
// one case and checks all that it reports; TearDown lists the same directories again and fails for
// each entry that is new. An object or file that a test creates needs the marker in its name, or a
// leftover would go unnoticed.
class bad_input_test : public test_support::leak_checked_test {
protected:
    void SetUp() override
    {
        // The random part keeps entries of other runs, earlier or at the same time, out of the
        // comparison in TearDown.
        marker = "badin" + std::to_string(std::random_device{}());
        // The kernel keeps a handle on each namespace from its first object
        // (natively each copy of the layer: the library's and the test's).
        for (const std::string& n : {marker + "_warm_up", "Global\\" + marker + "_warm_up"}) {
            kernel_answers::name_alive(n);
            mmap_handle* h = mmap_create_handle();
            mmap_set_map_name(h, n.c_str());
            mmap_set_size(h, 4096);
            mmap_set_mode(h, R | W);
            mmap_open(h);
            mmap_destroy_handle(h);
        }
        // Has to follow the warm-up, so that the namespace handles exist before leak checking
        // starts and are not taken for leaks of the test.
        test_support::leak_checked_test::SetUp();
        file = dir.write_file(marker + "_f", std::string(8192, 'f'));
        empty_file = dir.write_file(marker + "_empty", "");
        // The list is fixed here and used again in TearDown, so both scans cover the same
        // directories even if the current directory changes in between.
        watched = watched_directories();
        for (const std::string& d : watched)
            for (const std::string& e : marked_entries(d, marker))
                before.insert(e);
    }

    // Where a stray file or a leftover object would show. Natively the
    // layer's namespace directories hold one file per live object.
    std::vector<std::string> watched_directories() const
    {
#if defined(_WIN32)
        // GetTempPathA ends its result with a backslash and marked_entries adds another. That does
        // no harm to the comparison, since the paths before and after are built in the same way.
        char temp[MAX_PATH + 1];
        GetTempPathA(sizeof temp, temp);
        char cwd[MAX_PATH + 1];
        GetCurrentDirectoryA(sizeof cwd, cwd);
        return {temp, cwd};
#else
        std::string space = test_support::user_namespace_dir(NF_SHM_DIR_DEFAULT, geteuid());
        char cwd[4096];
        // The nested directories are listed one by one because marked_entries does not descend. If
        // getcwd fails, "." names the same place.
        return {"/tmp", NF_SHM_DIR_DEFAULT, space, space + "/" NF_LOCAL_DIR,
                getcwd(cwd, sizeof cwd) != nullptr ? cwd : "."};
#endif
    }

    // Opens a fresh handle as the case says and checks what it reports.
    void run(const bad_case& c)
    {
        SCOPED_TRACE(c.what);
        mmap_handle* h = mmap_create_handle();
        // An ASSERT leaves only this function, so the caller's loop goes on with its next case.
        ASSERT_NE(h, nullptr);
        mmap_set_file_name(h, c.file ? c.file->c_str() : nullptr);
        mmap_set_map_name(h, c.map ? c.map->c_str() : nullptr);
        mmap_set_size(h, c.size);
        mmap_set_mode(h, c.mode);
        EXPECT_EQ(mmap_open(h), c.status);
        // The pointer is used up to the comparison of texts below, so the handle must stay alive
        // until then.
        const char* text = mmap_get_last_system_error(h);
        if (c.codes == std::vector<uint32_t>{NO_TEXT}) {
            // The streamed text is evaluated only when the expectation fails, and then it is not
            // null.
            EXPECT_EQ(text, nullptr) << text;
        } else if (text == nullptr) {
            ADD_FAILURE() << "no text recorded";
        } else {
            // One matching code is enough. A file in a missing directory, for example, may report
            // ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND. The system's texts must match in full,
            // the library's own mode text only by its opening words.
            bool known = false;
            for (uint32_t code : c.codes) {
                known = known || (code == MODE_TEXT ? std::strstr(text, MODE_TEXT_START) != nullptr
                                                    : kernel_answers::system_text(code) == text);
            }
            EXPECT_TRUE(known) << "text: " << text;
        }
        // A failed open must leave no address behind, and a successful one must give an address
        // even for a mapping of one byte.
        char* base = static_cast<char*>(mmap_get_base_address(h));
        EXPECT_EQ(base != nullptr, c.status == MMAP_OK);
        if (base != nullptr && mmap_get_size(h) != 0) {
            // Reading the first and last byte shows that the whole reported size is mapped;
            // volatile keeps the compiler from dropping the reads. A size of 0 is excluded above
            // because 0 - 1 would wrap to index 0xFFFFFFFF.
            volatile char* view = base;
            (void)view[0];
            (void)view[mmap_get_size(h) - 1];
        }
        // This also holds when the kernel refused the name and the open went on without it, as in
        // the cases with a file and a "Foo\" or overlong map name.
        if (c.map) {
            EXPECT_STREQ(mmap_get_map_name(h), c.map->c_str()) << "a map name set is kept";
        }
        mmap_destroy_handle(h);
    }

    void TearDown() override
    {
        std::set<std::string> after;
        for (const std::string& d : watched)
            for (const std::string& e : marked_entries(d, marker))
                after.insert(e);
        // Only additions count. An entry that was there in SetUp and has since gone is no failure.
        for (const std::string& e : after)
            EXPECT_EQ(before.count(e), 1u) << "left behind: " << e;
        test_support::leak_checked_test::TearDown();
    }

    // A path in the temporary directory exactly total bytes long.
    std::string path_of_length(size_t total) const
    {
        // total must be at least the length of the stem, or the unsigned subtraction wraps. With a
        // stem of 40 bytes and a total of 260, 220 letters are added. Equal totals give the same
        // path within one test, so cases of one length can meet the same file.
        std::string stem = dir.path(marker + "_");
        return stem + repeat('p', total - stem.size());
    }

    test_support::temp_dir dir;
    std::string marker;
    std::string file, empty_file;
    std::vector<std::string> watched;
    // Full paths of the marked entries seen at the end of SetUp; TearDown accepts these and no
    // others.
    std::set<std::string> before;
};

// The cases sit in pairs around each limit: a path of 260 bytes is accepted and one of 261
// refused, while a map name of 259 bytes is accepted and one of 260 refused.
TEST_F(bad_input_test, names_and_sizes_get_their_documented_status)
{
    std::string m = marker + "_m";
    // Order matters for the 260-byte path: the case that expects it to be missing must run before
    // the one that creates it. Many rows share the map name m, which works because run destroys
    // its handle, and with it the name, before the next row.
    const bad_case cases[] = {
        {"no names, page-file memory", std::nullopt, std::nullopt, 4096, R | W, MMAP_OK, {NO_TEXT}},
        {"shared without any name",
         std::nullopt,
         std::nullopt,
         4096,
         R | W | S,
         MMAP_ERR_NO_NAME,
         {NO_TEXT}},
        {"empty file name, read",
         "",
         std::nullopt,
         0,
         R,
         MMAP_ERR_OPEN_FILE,
         {ERROR_PATH_NOT_FOUND}},
        {"empty file name, write",
         "",
         std::nullopt,
         4096,
         W,
         MMAP_ERR_OPEN_FILE,
         {ERROR_PATH_NOT_FOUND}},
        {"missing file, 259 bytes",
         path_of_length(259),
         std::nullopt,
         0,
         R,
         MMAP_ERR_OPEN_FILE,
         {ERROR_FILE_NOT_FOUND}},
        {"missing file, 260 bytes",
         path_of_length(260),
         std::nullopt,
         0,
         R,
         MMAP_ERR_OPEN_FILE,
         {ERROR_FILE_NOT_FOUND}},
        {"file created, 260 bytes",
         path_of_length(260),
         std::nullopt,
         4096,
         W | S,
         MMAP_OK,
         {NO_TEXT}},
        {"missing file, 261 bytes",
         path_of_length(261),
         std::nullopt,
         0,
         R,
         MMAP_ERR_OPEN_FILE,
         {ERROR_FILENAME_EXCED_RANGE}},
        {"file, 261 bytes, write",
         path_of_length(261),
         std::nullopt,
         4096,
         W,
         MMAP_ERR_OPEN_FILE,
         {ERROR_FILENAME_EXCED_RANGE}},
        {"file, 4100 bytes",
         path_of_length(4100),
         std::nullopt,
         0,
         R | W,
         MMAP_ERR_OPEN_FILE,
         {ERROR_FILENAME_EXCED_RANGE}},
        {"file in a missing directory",
         dir.path(marker + "_no_dir") + test_support::TEST_SUPPORT_PATH_SEPARATOR + "x",
         std::nullopt,
         4096,
         W,
         MMAP_ERR_OPEN_FILE,
         {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}},
        {"a directory as the file",
         dir.root(),
         std::nullopt,
         0,
         R,
         MMAP_ERR_OPEN_FILE,
         {ERROR_ACCESS_DENIED}},
        {"empty file, size 0",
         empty_file,
         std::nullopt,
         0,
         R,
         MMAP_ERR_CREATE_MAPPING,
         {ERROR_FILE_INVALID}},
        {"file, size 1", file, std::nullopt, 1, R, MMAP_OK, {NO_TEXT}},
        {"file read-only, size 0xFFFFFFFF",
         file,
         std::nullopt,
         0xFFFFFFFFu,
         R,
         MMAP_ERR_CREATE_MAPPING,
         {ERROR_NOT_ENOUGH_MEMORY}},
        {"page-file memory, size 0",
         std::nullopt,
         m,
         0,
         R | W,
         MMAP_ERR_CREATE_MAPPING,
         {ERROR_INVALID_PARAMETER}},
        {"page-file memory, size 1", std::nullopt, m, 1, R | W, MMAP_OK, {NO_TEXT}},
        {"map name empty, shared", std::nullopt, "", 4096, R | W | S, MMAP_ERR_NO_NAME, {NO_TEXT}},
        {"map name empty, private", std::nullopt, "", 4096, R | W, MMAP_OK, {NO_TEXT}},
        {"map name 259 bytes",
         std::nullopt,
         m + repeat('n', 259 - m.size()),
         4096,
         R | W,
         MMAP_OK,
         {NO_TEXT}},
        {"map name 260 bytes",
         std::nullopt,
         m + repeat('n', 260 - m.size()),
         4096,
         R | W,
         MMAP_ERR_CREATE_MAPPING,
         {ERROR_FILENAME_EXCED_RANGE}},
        {"map name 261 bytes",
         std::nullopt,
         m + repeat('n', 261 - m.size()),
         4096,
         R | W,
         MMAP_ERR_CREATE_MAPPING,
         {ERROR_FILENAME_EXCED_RANGE}},
        {"map name 5000 bytes",
         std::nullopt,
         m + repeat('n', 5000),
         4096,
         R | W,
         MMAP_ERR_CREATE_MAPPING,
         {ERROR_FILENAME_EXCED_RANGE}},
        {"Global\\ prefix", std::nullopt, "Global\\" + m, 4096, R | W, MMAP_OK, {NO_TEXT}},
        {"Local\\ prefix", std::nullopt, "Local\\" + m, 4096, R | W, MMAP_OK, {NO_TEXT}},
        {"Local\\..\\x",
         std::nullopt,
         "Local\\..\\" + m,
         4096,
         R | W,
         MMAP_ERR_CREATE_MAPPING,
         {ERROR_PATH_NOT_FOUND}},
        {"prefix in the wrong case",
         std::nullopt,
         "local\\" + m,
         4096,
         R | W,
         MMAP_ERR_CREATE_MAPPING,
         {ERROR_PATH_NOT_FOUND}},
        {"unknown prefix",
         std::nullopt,
         "Foo\\" + m,
         4096,
         R | W,
         MMAP_ERR_CREATE_MAPPING,
         {ERROR_PATH_NOT_FOUND}},
        {"drive and path",
         std::nullopt,
         "C:\\data\\" + m,
         4096,
         R | W,
         MMAP_ERR_CREATE_MAPPING,
         {ERROR_PATH_NOT_FOUND}},
        {"leading backslash",
         std::nullopt,
         "\\" + m,
         4096,
         R | W,
         MMAP_ERR_CREATE_MAPPING,
         {ERROR_BAD_PATHNAME}},
        {"trailing backslash",
         std::nullopt,
         m + "\\",
         4096,
         R | W,
         MMAP_ERR_CREATE_MAPPING,
         {ERROR_PATH_NOT_FOUND}},
        {"forward slashes and dots",
         std::nullopt,
         "../" + m + "/./..",
         4096,
         R | W,
         MMAP_OK,
         {NO_TEXT}},
        // Over a file, a name the kernel refuses is dropped by the retry
        // without a name: the open succeeds and records nothing.
        {"file, refused map name", file, "Foo\\" + m, 0, R, MMAP_OK, {NO_TEXT}},
        {"file, map name too long", file, m + repeat('n', 300), 0, R, MMAP_OK, {NO_TEXT}},
    };
    for (const bad_case& c : cases)
        run(c);
}

// Outside the two path separators no byte is special to the library; the
// kernel decides, natively and under Wine in its own way.
TEST_F(bad_input_test, names_with_every_byte_value)
{
    // Starts at 1 because a zero byte would end the C string and cut the name short.
    for (int byte = 1; byte <= 255; ++byte) {
        std::string b(1, static_cast<char>(byte));
        // The byte sits inside the last part of the path. If it acts as a separator, the part
        // before it names a directory that does not exist, so an answer of path not found is
        // accepted too.
        bad_case missing_file{"file name with byte " + std::to_string(byte),
                              dir.path(marker + "_b" + b + "b"),
                              std::nullopt,
                              0,
                              R,
                              MMAP_ERR_OPEN_FILE,
                              {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, CODE_INVALID_NAME}};
        run(missing_file);
        // Only the backslash, byte 92, splits a map name: the part before it is then an unknown
        // prefix and the open fails. The forward slash, byte 47, is an ordinary character here and
        // must succeed.
        bool separator = byte == '\\';
        bad_case memory{"map name with byte " + std::to_string(byte),
                        std::nullopt,
                        marker + "_m" + b + "m",
                        4096,
                        R | W,
                        separator ? MMAP_ERR_CREATE_MAPPING : MMAP_OK,
                        {separator ? ERROR_PATH_NOT_FOUND : NO_TEXT}};
        run(memory);
    }
}

// Only READ, WRITE and SHARED mean anything: the others are ignored, and so
// is every flag but KEEP_MAPPING, whose effect is a name that outlives open.
TEST_F(bad_input_test, every_mode_bit_and_open_flag)
{
    for (int bit = 0; bit < 32; ++bit) {
        // The unsigned 1u matters for bit 31, where shifting a signed 1 would not give a portable
        // value.
        uint32_t mode = 1u << bit;
        // Write alone is enough to map. SHARED alone is not, so that bit expects the mode text
        // just like a bit without meaning.
        bool maps = (mode & (R | W)) != 0;
        run({"mode bit " + std::to_string(bit),
             file,
             std::nullopt,
             0,
             mode,
             maps ? MMAP_OK : MMAP_ERR_CREATE_MAPPING,
             {maps ? NO_TEXT : MODE_TEXT}});
        // With READ present, no other bit may turn the open into a failure. When the bit is READ
        // itself, the mode is simply R.
        run({"read with mode bit " + std::to_string(bit),
             file,
             std::nullopt,
             0,
             R | mode,
             MMAP_OK,
             {NO_TEXT}});
    }
    for (int bit = 0; bit < 32; ++bit) {
        SCOPED_TRACE("open flag bit " + std::to_string(bit));
        // A name of its own for each flag, so that a name left alive by one round cannot affect
        // the probe of another.
        std::string m = marker + "_flag" + std::to_string(bit);
        mmap_handle* h = mmap_create_handle();
        mmap_set_map_name(h, m.c_str());
        mmap_set_size(h, 4096);
        mmap_set_mode(h, R | W);
        EXPECT_EQ(mmap_open_ex(h, 1u << bit), MMAP_OK);
        // Probed while the handle is still open: with bit 0 the name must exist, and with the
        // other 31 flags it must be free already, although the open succeeded.
        EXPECT_EQ(kernel_answers::name_alive(m), bit == 0);
        mmap_destroy_handle(h);
        // Destroying the handle has to release the kept mapping too. The probe before it closed
        // its own handle, so it cannot be what keeps the name alive.
        EXPECT_FALSE(kernel_answers::name_alive(m));
    }
}

TEST_F(bad_input_test, null_handle_and_null_names)
{
    // Destroying null must do nothing, as with free.
    mmap_destroy_handle(nullptr);
    mmap_handle* h = mmap_create_handle();
    // Each name is set first and then cleared, so the checks below show that null removes an
    // earlier value and is not ignored.
    mmap_set_file_name(h, file.c_str());
    mmap_set_file_name(h, nullptr);
    mmap_set_map_name(h, "x");
    mmap_set_map_name(h, nullptr);
    EXPECT_EQ(mmap_get_file_name(h), nullptr);
    EXPECT_EQ(mmap_get_map_name(h), nullptr);
    mmap_set_mode(h, R | W | S);
    mmap_set_size(h, 4096);
    // Shared mode needs a name from the file or the map. With both cleared, the open reports the
    // missing name by status alone and records no text.
    EXPECT_EQ(mmap_open(h), MMAP_ERR_NO_NAME);
    EXPECT_EQ(mmap_get_last_system_error(h), nullptr);
    mmap_destroy_handle(h);
}

} // namespace
