// Kernel names become file names of a namespace directory: the rule must be
// injective, must never leave the directory or meet its dot files, should
// leave ordinary names readable, and be undone for a lister.
#include <cctype>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "named_format/layout.h"
#include "named_format/names.h"
#include "sha256.h"

namespace {

std::string encode(const std::string& name)
{
    char file[NF_FILE_NAME_MAX + 1];
    nf_name_encode(name.data(), name.size(), file);
    return file;
}

std::string sha256_hex(const std::string& data)
{
    uint8_t digest[NF_SHA256_SIZE];
    nf_sha256(data.data(), data.size(), digest);
    std::string hex;
    for (uint8_t byte : digest) {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 0xF];
    }
    return hex;
}

std::string to_upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

void expect_safe_file_name(const std::string& file)
{
    EXPECT_FALSE(file.empty());
    EXPECT_LE(file.size(), 255u) << file;
    EXPECT_EQ(file.find('/'), std::string::npos) << file;
    EXPECT_NE(file[0], '.') << file;
}

TEST(name_encoding, tricky_names_have_the_expected_file_names)
{
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"trace.bin", "trace.bin"},
        {"C:_data_trace-1.bin", "C%3A_data_trace-1.bin"},
        {"C:/data/x.dat", "C%3A%2Fdata%2Fx.dat"},
        {"a/b", "a%2Fb"},
        {".", "%2E"},
        {"..", "%2E."},
        {".lock", "%2Elock"},
        {"%2E", "%252E"},
        {"#abc", "%23abc"},
        {"a b", "a%20b"},
        {"\xff", "%FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encode(c.name), c.file) << c.name;
}

TEST(name_encoding, names_of_one_and_two_bytes_are_safe_and_distinct)
{
    std::set<std::string> files;
    size_t names = 0;
    for (int first = 1; first < 256; first++) {
        for (int second = 0; second < 256; second++) {
            std::string name(1, static_cast<char>(first));
            if (second != 0)
                name += static_cast<char>(second);
            std::string file = encode(name);
            expect_safe_file_name(file);
            files.insert(file);
            names++;
        }
    }
    EXPECT_EQ(files.size(), names);
}

// The longest names the kernel takes (259 bytes) spelled out would pass the
// 255 bytes of a file name; those are hashed, and the hashed form must meet
// neither a plain one nor another hashed one.
TEST(name_encoding, long_names_are_hashed_at_the_file_name_limit)
{
    const std::string plain_limit(255, 'n');
    EXPECT_EQ(encode(plain_limit), plain_limit);
    const std::string slashes_at_limit(85, '/'); // 85 * 3 = 255 bytes
    EXPECT_EQ(encode(slashes_at_limit).size(), 255u);

    for (const std::string& name :
         {std::string(256, 'n'), std::string(86, '/'), std::string(259, '\\')}) {
        std::string file = encode(name);
        EXPECT_EQ(file, "#" + to_upper(sha256_hex(name))) << name.size();
        expect_safe_file_name(file);
    }
    EXPECT_NE(encode(std::string(256, 'n')), encode(std::string(257, 'n')));
}

TEST(name_encoding, sha256_matches_the_published_vectors)
{
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the padding needs a second block.
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// "Local\X" and "X" are one object; "Global\X" lives in the shm dir under
// the format's prefix, whose length a hashed name makes room for.
TEST(name_encoding, namespace_prefixes_select_the_namespace_and_its_file_names)
{
    const std::string global = NF_GLOBAL_PREFIX;
    const std::string long_name(NF_FILE_NAME_MAX - global.size() + 1, 'n');
    const struct {
        std::string name;
        nf_space space;
        std::string file;
    } cases[] = {
        {"Local\\a/b", NF_SPACE_LOCAL, "a%2Fb"},
        {"a/b", NF_SPACE_LOCAL, "a%2Fb"},
        {"Global\\a/b", NF_SPACE_GLOBAL, global + "a%2Fb"},
        {"Global\\" + long_name.substr(1), NF_SPACE_GLOBAL, global + long_name.substr(1)},
        {"Global\\" + long_name, NF_SPACE_GLOBAL, global + "#" + to_upper(sha256_hex(long_name))},
        {long_name, NF_SPACE_LOCAL, long_name}};
    for (const auto& c : cases) {
        // The other one, so that the parse must set it.
        nf_space space = c.space == NF_SPACE_LOCAL ? NF_SPACE_GLOBAL : NF_SPACE_LOCAL;
        char file[NF_FILE_NAME_MAX + 1];
        ASSERT_EQ(nf_name_parse(c.name.c_str(), &space, file), NF_NAME_OK) << c.name;
        EXPECT_EQ(space, c.space) << c.name;
        EXPECT_EQ(file, c.file) << c.name;
        EXPECT_TRUE(nf_name_in_space(c.space, file)) << c.name;
    }
}

// Only file names that the rule makes stand for a name: a lister must
// never show a dot file, a hashed name or a file someone else named as an
// object's.
TEST(name_encoding, file_names_are_decoded_only_when_the_rule_makes_them)
{
    for (const std::string& name :
         {std::string("trace.bin"), std::string("C:/data/x.dat"), std::string(".."),
          std::string("%2E"), std::string("\xff a"), std::string(85, '/'), std::string(255, 'n')}) {
        char decoded[NF_FILE_NAME_MAX + 1];
        ASSERT_EQ(nf_name_decode(NF_SPACE_LOCAL, encode(name).c_str(), decoded), 1) << name;
        EXPECT_EQ(decoded, name);
        ASSERT_EQ(
            nf_name_decode(NF_SPACE_GLOBAL, (NF_GLOBAL_PREFIX + encode(name)).c_str(), decoded),
            encode(name).size() <= NF_FILE_NAME_MAX - NF_GLOBAL_PREFIX_LENGTH)
            << name;
    }
    for (const char* file :
         {"", ".making-1-2-3", ".", "%2e", "%41", "%", "%4", "%4G", "%00", "a b", "%2F%", "#ABC"}) {
        char decoded[NF_FILE_NAME_MAX + 1];
        EXPECT_EQ(nf_name_decode(NF_SPACE_LOCAL, file, decoded), 0) << file;
        EXPECT_EQ(nf_name_decode(NF_SPACE_GLOBAL, (NF_GLOBAL_PREFIX + std::string(file)).c_str(),
                                 decoded),
                  0)
            << file;
    }
    char decoded[NF_FILE_NAME_MAX + 1];
    EXPECT_EQ(nf_name_decode(NF_SPACE_LOCAL, encode(std::string(256, 'n')).c_str(), decoded), 0);
    // In the shm dir, only names with the prefix are entries: the users'
    // directories, the older layout's and other programs' files are not.
    for (const char* file : {"trace.bin", "mm_map-1000", "mm_map-global-v2", ".", ".."}) {
        EXPECT_EQ(nf_name_decode(NF_SPACE_GLOBAL, file, decoded), 0) << file;
        EXPECT_FALSE(nf_name_in_space(NF_SPACE_GLOBAL, file)) << file;
    }
}

} // namespace
