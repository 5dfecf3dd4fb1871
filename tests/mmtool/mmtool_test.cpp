// mmtool as scripts use it: exit codes, exact output, failures told with the
// status name, and named memory held by one mmtool and used by others.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#if !defined(_WIN32)
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "byte_lock.h"
#include "named_format/layout.h"
#include "other_user.h"
#endif

#include "open_test_util.h"
#include "tool_exec.h"
#include "tool_runner.h"

using test_support::child_process;
using tool_test::run_tool;
using tool_test::start_tool;
using tool_test::TOOL_WAIT_MS;

namespace {

// The failure line names the status and its code, then the system's text.
void expect_failure(const tool_test::tool_result& r, const std::string& status)
{
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    size_t at = r.err.find(status + " (");
    ASSERT_NE(at, std::string::npos) << r.err;
    size_t text = r.err.find("): ", at);
    ASSERT_NE(text, std::string::npos) << r.err;
    std::string system_text = r.err.substr(text + 3, r.err.find('\n', text) - text - 3);
    EXPECT_GT(system_text.size(), 3u) << r.err;
    EXPECT_EQ(system_text.find("no system text"), std::string::npos) << r.err;
    // The system's own "\r\n" is gone: the line ends once, with "\n" (which
    // Windows' text mode writes as "\r\n").
    std::string rest = r.err.substr(text);
    EXPECT_EQ(rest.find("\r\r"), std::string::npos) << r.err;
    EXPECT_EQ(rest.find("\r\n\n"), std::string::npos) << r.err;
}

void expect_not_held(const tool_test::tool_result& r, const std::string& name)
{
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("nobody holds the named memory \"" + name + "\""), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\"mmtool share " + name + " 4096\""), std::string::npos) << r.err;
}

// No leak check is needed here, since the mappings are made in mmtool processes and not in this
// one.
class mmtool_test : public ::testing::Test {
protected:
    test_support::temp_dir dir;
};

struct usage_case {
    std::vector<std::string> args;
    const char* message; // a part of what stderr must say
};

const usage_case usage_cases[] = {
    {{}, "no command"},
    {{"frobnicate"}, "unknown command"},
    {{"cat"}, "cat takes one FILE"},
    {{"cat", "a", "b"}, "cat takes one FILE"},
    {{"info"}, "either FILE or --name"},
    {{"info", "a", "--name", "n", "--size", "1"}, "either FILE or --name"},
    {{"info", "--name", "n"}, "needs --size"},
    {{"info", "--name"}, "--name needs a value"},
    {{"info", "a", "--size", "0"}, "--size must be a number"},
    {{"info", "a", "--size", "1", "--size", "2"}, "given twice"},
    {{"info", "a", "--bogus"}, "unexpected"},
    {{"share", "n"}, "share takes NAME SIZE"},
    {{"share", "", "4096"}, "NAME must not be empty"},
    {{"share", "n", "0"}, "SIZE must be a number"},
    {{"share", "n", "4294967296"}, "SIZE must be a number"},
    {{"share", "n", "-1"}, "SIZE must be a number"},
    {{"share", "n", "12x"}, "SIZE must be a number"},
    {{"read", "n", "4096", "1"}, "read takes NAME SIZE [OFFSET LEN]"},
    {{"read", "n", "4096", "4000", "97"}, "do not fit in 4096 bytes"},
    {{"read", "n", "4096", "4097", "0"}, "do not fit"},
    {{"read", "n", "4096", "99999999999", "1"}, "must be decimal"},
    {{"read", "n", "4096", "+1", "1"}, "must be decimal"},
    {{"write", "n", "4096", "0"}, "write takes NAME SIZE OFFSET TEXT|-"},
    {{"write", "n", "4", "2", "abc"}, "3 bytes at offset 2 do not fit in 4 bytes"},
    {{"write", "n", "4", " 1", "a"}, "OFFSET must be a decimal number"},
    {{"read", "n", "4096", "--hex", "--raw"}, "one of --hex and --raw"},
    {{"read", "n", "--hex"}, "read takes NAME SIZE [OFFSET LEN] [--hex|--raw]"},
    {{"write", "--file", "f", "0"}, "write --file takes FILE OFFSET TEXT|-"},
    {{"write", "--file", "", "0", "x"}, "FILE must not be empty"},
    {{"write", "--file", "f", "x", "a"}, "OFFSET must be a decimal number"},
    {{"write", "--file", "f", "4294967294", "ab"}, "2 bytes at offset 4294967294 do not fit"},
    {{"list", "x"}, "list: unexpected"},
    {{"clean", "n", ""}, "NAME must not be empty"},
};

TEST_F(mmtool_test, bad_usage_exits_2_with_a_message_and_no_output)
{
    for (const usage_case& c : usage_cases) {
        // The brackets make empty arguments and leading spaces visible in a failure's trace.
        std::string shown;
        for (const std::string& a : c.args)
            shown += "[" + a + "] ";
        SCOPED_TRACE(shown);
        tool_test::tool_result r = run_tool(dir, c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
}

TEST_F(mmtool_test, help_prints_every_command_and_exits_0)
{
    tool_test::tool_result r = run_tool(dir, {"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    for (const char* usage :
         {"mmtool cat FILE", "mmtool info FILE", "mmtool info --name NAME",
          "mmtool share NAME SIZE", "mmtool read NAME SIZE [OFFSET LEN] [--hex|--raw]",
          "mmtool write NAME SIZE OFFSET TEXT|-", "mmtool write --file FILE OFFSET TEXT|-",
          "mmtool list", "mmtool clean [NAME...]", "mmtool --version"})
        EXPECT_NE(r.out.find(usage), std::string::npos) << usage;
}

TEST_F(mmtool_test, version_prints_the_headers_version)
{
    tool_test::tool_result r = run_tool(dir, {"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // The macro is a string literal, so the compiler joins the three parts into one.
    EXPECT_EQ(r.out, "mmtool " MM_MAP_VERSION_STRING "\n");
}

TEST_F(mmtool_test, write_to_a_file_creates_grows_and_keeps_the_rest)
{
    std::string created = dir.path("created.bin");
    tool_test::tool_result r = run_tool(dir, {"write", "--file", created, "3", "abc"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The gap before offset 3 is filled with zeros. The length is given because a std::string made
    // from the literal alone would stop at the first NUL.
    EXPECT_EQ(test_support::read_file(created), std::string("\0\0\0abc", 6));

    // Within the file: the bytes after the text stay, the size too.
    EXPECT_EQ(run_tool(dir, {"write", "--file", created, "0", "XY"}).exit_code, 0);
    EXPECT_EQ(test_support::read_file(created), std::string("XY\0abc", 6));

    // Past its end, from stdin with its line break.
    EXPECT_EQ(run_tool(dir, {"write", "--file", created, "5", "-"}, {"tail"}).exit_code, 0);
    // Offset 5 is the last byte of the six: "tail" and its line break replace the 'c' and grow the
    // file to 5 + 5 = 10 bytes.
    EXPECT_EQ(test_support::read_file(created), std::string("XY\0abtail\n", 10));

    // Nothing to write opens nothing: no file appears.
    std::string untouched = dir.path("untouched.bin");
    EXPECT_EQ(run_tool(dir, {"write", "--file", untouched, "0", ""}).exit_code, 0);
    // cat fails on a missing file but succeeds on an empty one, so exit code 1 shows that nothing
    // was created.
    EXPECT_EQ(run_tool(dir, {"cat", untouched}).exit_code, 1);
}

TEST_F(mmtool_test, write_to_a_directory_fails_with_the_status_and_text)
{
    expect_failure(run_tool(dir, {"write", "--file", dir.path(""), "0", "x"}),
                   "MMAP_ERR_OPEN_FILE");
}

TEST_F(mmtool_test, cat_writes_the_file_byte_for_byte)
{
    // Line breaks of both kinds, a NUL, ^Z and no final line break: a stream
    // in text mode would change or cut all of them.
    std::string contents("line\r\nnext\n\0\x1a"
                         "end",
                         15);
    contents += std::string(10000, 'x');
    tool_test::tool_result r = run_tool(dir, {"cat", dir.write_file("data.bin", contents)});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, contents);
}

TEST_F(mmtool_test, cat_of_an_empty_file_prints_nothing)
{
    // An empty file cannot be mapped, as info on one shows, yet for cat it is a success with no
    // output.
    tool_test::tool_result r = run_tool(dir, {"cat", dir.write_file("empty.bin", "")});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_F(mmtool_test, cat_of_a_missing_file_fails_with_the_status_and_text)
{
    tool_test::tool_result r = run_tool(dir, {"cat", dir.path("missing.bin")});
    expect_failure(r, "MMAP_ERR_OPEN_FILE");
    EXPECT_NE(r.err.find("missing.bin"), std::string::npos) << r.err;
}

#if !defined(_WIN32)
// Nothing of a FIFO is read before the open, which refuses it at once: a
// read would wait for a writer that never comes.
TEST_F(mmtool_test, cat_of_a_fifo_fails_at_once)
{
    std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    tool_test::tool_result r = run_tool(dir, {"cat", fifo});
    expect_failure(r, "MMAP_ERR_OPEN_FILE");
}
#endif

TEST_F(mmtool_test, info_on_a_file_shows_its_view_and_a_joining_second_handle)
{
    std::string path = dir.write_file("info.bin", std::string(5000, 'i'));
    tool_test::tool_result r = run_tool(dir, {"info", path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string derived = path;
    // The map name that a shared open derives from the path: backslashes become underscores, the
    // rest stays.
    std::replace(derived.begin(), derived.end(), '\\', '_');
    EXPECT_NE(r.out.find("size:          5000\n"), std::string::npos) << r.out;
    // info opens a file for reading and shared, without the write bit 0x2 that it uses for named
    // memory.
    EXPECT_NE(r.out.find("mode:          0x101 (READ|SHARED)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("map name:      " + derived + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("base address:  0x"), std::string::npos) << r.out;
    // info opens a second handle in its own process, and a reader of the same path joins the view
    // already there.
    EXPECT_NE(r.out.find("(same base: it joins"), std::string::npos) << r.out;

    tool_test::tool_result part = run_tool(dir, {"info", path, "--size", "100"});
    EXPECT_NE(part.out.find("size:          100\n"), std::string::npos) << part.out;
}

TEST_F(mmtool_test, info_on_an_empty_file_fails_with_the_kernels_refusal)
{
    expect_failure(run_tool(dir, {"info", dir.write_file("empty.bin", "")}),
                   "MMAP_ERR_CREATE_MAPPING");
}

// The row of "mmtool list" that names `name`, or "" when none does.
std::string list_row(const std::string& listing, const std::string& name)
{
    // The line break and the space make the whole name match, so a longer name that contains it
    // does not. The first line is never matched, which is right for the header.
    size_t at = listing.find("\n" + name + " ");
    if (at == std::string::npos)
        return "";
    // at is the line break before the row. In "NAME X\nab 16\n" it is 6 and the next one is 12, so
    // 12 - 6 - 1 = 5 characters are taken: "ab 16".
    return listing.substr(at + 1, listing.find('\n', at + 1) - at - 1);
}

// Linux lists the namespace's entries; Windows keeps no list a program can
// read, and says so.
TEST_F(mmtool_test, list_shows_named_memory_with_its_size_and_holder)
{
    std::string name = open_test::unique_map_name("mmtool_list");
    child_process holder = start_tool({"share", name, "16"});
    ASSERT_EQ(holder.read_line(TOOL_WAIT_MS), "ready");
    tool_test::tool_result r = run_tool(dir, {"list"});
#if defined(_WIN32)
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot list named objects"), std::string::npos) << r.err;
#else
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("NAME ", 0), 0u) << r.out;
    std::string row = list_row(r.out, name);
    ASSERT_NE(row, "") << r.out;
    EXPECT_NE(row.find(" 16  held "), std::string::npos) << row;
    EXPECT_NE(row.find(" memory"), std::string::npos) << row;

    tool_test::tool_result info = run_tool(dir, {"info", "--name", name, "--size", "16"});
    EXPECT_NE(info.out.find("object size:   16\n"), std::string::npos) << info.out;
#endif
    holder.close_stdin();
    EXPECT_EQ(holder.wait(TOOL_WAIT_MS), 0);
    EXPECT_EQ(list_row(run_tool(dir, {"list"}).out, name), "");
}

#if !defined(_WIN32)
// The tools started meanwhile keep their named objects in a directory of
// the test's own, where cleaning every name meets no other test's.
class own_namespace {
public:
    explicit own_namespace(const std::string& base) { setenv(NF_SHM_DIR_SETTING, base.c_str(), 1); }
    ~own_namespace() { unsetenv(NF_SHM_DIR_SETTING); }
    own_namespace(const own_namespace&) = delete;
    own_namespace& operator=(const own_namespace&) = delete;
};
#endif

// A holder killed before it could close leaves its entry on Linux, which
// clean removes, leaving the names that someone holds; Windows keeps
// nothing of a name once its last holder ended, and says so.
TEST_F(mmtool_test, clean_removes_what_a_killed_holder_left_and_keeps_held_names)
{
    std::string killed = open_test::unique_map_name("mmtool_killed");
    std::string also_killed = open_test::unique_map_name("mmtool_killed");
    std::string held = open_test::unique_map_name("mmtool_held");
#if !defined(_WIN32)
    own_namespace namespace_of_the_test(dir.make_subdir("shm"));
#endif
    // All started before any is killed: the first use of a namespace in a
    // process removes its user's dead entries itself.
    child_process holder = start_tool({"share", held, "16"});
    std::vector<child_process> victims;
    for (const std::string& name : {killed, also_killed})
        victims.push_back(start_tool({"share", name, "16"}));
    ASSERT_EQ(holder.read_line(TOOL_WAIT_MS), "ready");
    for (child_process& victim : victims)
        ASSERT_EQ(victim.read_line(TOOL_WAIT_MS), "ready");
    for (child_process& victim : victims)
        victim.kill();

    tool_test::tool_result named = run_tool(dir, {"clean", killed, held});
    EXPECT_EQ(named.exit_code, 0) << named.err;
#if defined(_WIN32)
    EXPECT_EQ(named.out.rfind("nothing to remove: ", 0), 0u) << named.out;
#else
    EXPECT_EQ(named.out, "removed " + killed + "\nleft " + held + ": held\n");
    EXPECT_EQ(named.err, "");
    EXPECT_EQ(run_tool(dir, {"clean", killed}).out, "absent " + killed + "\n");

    // Without names: every entry of the user's and of Global\, by name.
    tool_test::tool_result all = run_tool(dir, {"clean"});
    EXPECT_EQ(all.exit_code, 0) << all.err;
    EXPECT_EQ(all.out, "left " + held + ": held\nremoved " + also_killed + "\n");
    tool_test::tool_result listing = run_tool(dir, {"list"});
    EXPECT_EQ(list_row(listing.out, killed), "");
    EXPECT_EQ(list_row(listing.out, also_killed), "");
    EXPECT_NE(list_row(listing.out, held), "");

    tool_test::tool_result bad = run_tool(dir, {"clean", "Other\\" + killed});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.err.find("cannot clean \"Other\\" + killed + "\": the only namespaces"),
              std::string::npos)
        << bad.err;
#endif
    // The held memory is still the holder's.
    EXPECT_EQ(run_tool(dir, {"write", held, "16", "0", "kept"}).exit_code, 0);
    holder.write_line("show");
    EXPECT_EQ(holder.read_line(TOOL_WAIT_MS), "kept");
    holder.close_stdin();
    EXPECT_EQ(holder.wait(TOOL_WAIT_MS), 0);
}

#if !defined(_WIN32)
using test_support::NOBODY;

// args: TOOL_ARGS...: mmtool as the unprivileged user, on the test's pipes.
TEST_CHILD_ROLE(tool_as_nobody)
{
    return test_support::become_nobody() ? exec_tool("", "", args) : 126;
}

// What another user's killed holder left at a Global\ name refuses the
// name to everyone else; root removes it, and a user never removes
// another's.
TEST_F(mmtool_test, root_cleans_another_users_dead_global_entry_a_user_only_its_own)
{
    if (!test_support::can_become_another_user())
        GTEST_SKIP() << "needs root, to run the tool as the unprivileged user " << NOBODY;
    // A namespace of the test's own, which other tests' first uses never
    // sweep; open to both users, as /dev/shm is.
    ASSERT_EQ(chmod(dir.root().c_str(), 0755), 0);
    const std::string shm_dir = dir.make_subdir("shm");
    ASSERT_EQ(chmod(shm_dir.c_str(), 01777), 0);
    own_namespace namespace_of_the_test(shm_dir);
    const std::string nobodys = "Global\\" + open_test::unique_map_name("mmtool_nobodys");
    const std::string roots = "Global\\" + open_test::unique_map_name("mmtool_roots");
    // Root makes the machine's directory: one of another user's would be
    // refused to root. Root's entry is killed only after root's last use of
    // the library here, whose first use of Global\ would remove it.
    child_process own = start_tool({"share", roots, "16"});
    ASSERT_EQ(own.read_line(TOOL_WAIT_MS), "ready");
    child_process other = child_process::start("tool_as_nobody", {"share", nobodys, "16"});
    ASSERT_EQ(other.read_line(TOOL_WAIT_MS), "ready");
    other.kill();
    expect_failure(run_tool(dir, {"share", nobodys, "16"}), "MMAP_ERR_CREATE_MAPPING");
    own.kill();

    child_process cleaner = child_process::start("tool_as_nobody", {"clean", roots});
    EXPECT_EQ(cleaner.read_line(TOOL_WAIT_MS), "left " + roots + ": another user's (uid 0)");
    EXPECT_EQ(cleaner.wait(TOOL_WAIT_MS), 0);

    tool_test::tool_result r = run_tool(dir, {"clean", nobodys, roots});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "removed " + nobodys + "\nremoved " + roots + "\n");
    tool_test::tool_result made = run_tool(dir, {"share", nobodys, "16"});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.out, "ready\n");
}
#endif

#if !defined(_WIN32)
// An entry is made in place: for a moment it is empty, then write-locked by
// its maker while it gets its record. A listing shows such entries for
// what they are, and goes on.
TEST_F(mmtool_test, list_shows_entries_being_made_and_goes_on)
{
    own_namespace namespace_of_the_test(dir.make_subdir("shm"));
    std::string held = open_test::unique_map_name("mmtool_held");
    child_process holder = start_tool({"share", held, "16"});
    ASSERT_EQ(holder.read_line(TOOL_WAIT_MS), "ready");
    char user_dir[NF_USER_DIR_SIZE];
    nf_user_dir(static_cast<unsigned>(geteuid()), user_dir);
    const std::string space = dir.path("shm") + "/" + user_dir + "/" NF_LOCAL_DIR "/";
    int empty = open((space + "mmtool_empty").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    int locked = open((space + "mmtool_locked").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(empty, 0);
    ASSERT_GE(locked, 0);
    ASSERT_TRUE(test_support::lock_byte(locked, F_WRLCK, NF_HOLDER_BYTE));

    tool_test::tool_result r = run_tool(dir, {"list"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(list_row(r.out, "mmtool_empty").find(" ?  being made ?"), std::string::npos) << r.out;
    EXPECT_NE(list_row(r.out, "mmtool_locked").find(" ?  changing  ?"), std::string::npos) << r.out;
    EXPECT_NE(list_row(r.out, held).find(" 16  held "), std::string::npos) << r.out;
    close(empty);
    close(locked);
    holder.close_stdin();
    EXPECT_EQ(holder.wait(TOOL_WAIT_MS), 0);
}
#endif

// Gives each test 4096 bytes of named memory held by an mmtool share process, while the test's own
// commands run in further processes. name is declared before holder because members are
// initialized in that order and holder uses it.
class mmtool_shared_test : public mmtool_test {
protected:
    std::string name = open_test::unique_map_name("mmtool");
    child_process holder = start_tool({"share", name, "4096"});

    // Without this wait a command could run first and create memory of its own, which would go
    // again when it ends.
    void SetUp() override { ASSERT_EQ(holder.read_line(TOOL_WAIT_MS), "ready"); }

    // Asks the holder for the text in its own view, so it shows what other processes wrote. The
    // holder has to be running and its input open.
    std::string show()
    {
        holder.write_line("show");
        return holder.read_line(TOOL_WAIT_MS);
    }
};

TEST_F(mmtool_shared_test, write_and_read_meet_in_the_memory_share_holds)
{
    EXPECT_EQ(show(), "");
    tool_test::tool_result w = run_tool(dir, {"write", name, "4096", "0", "hello, world"});
    EXPECT_EQ(w.exit_code, 0) << w.err;
    EXPECT_EQ(show(), "hello, world");
    EXPECT_EQ(run_tool(dir, {"read", name, "4096"}).out, "hello, world\n");
    // Offset 7 is the 'w' of "hello, world", and the line break is added by read.
    EXPECT_EQ(run_tool(dir, {"read", name, "4096", "7", "3"}).out, "wor\n");
    // Up to the first NUL within the range.
    EXPECT_EQ(run_tool(dir, {"read", name, "4096", "7", "100"}).out, "world\n");
    // An empty range may start right at the end: 4096 + 0 still fits, while 4097 + 0 is refused as
    // bad usage.
    EXPECT_EQ(run_tool(dir, {"read", name, "4096", "4096", "0"}).out, "\n");

    // No NUL added: the rest of the old text stays.
    EXPECT_EQ(run_tool(dir, {"write", name, "4096", "0", "HELLO"}).exit_code, 0);
    EXPECT_EQ(show(), "HELLO, world");

    // A smaller size than the object's is a view of its start.
    EXPECT_EQ(run_tool(dir, {"read", name, "3"}).out, "HEL\n");
}

TEST_F(mmtool_shared_test, read_hex_and_raw_show_every_byte)
{
    EXPECT_EQ(run_tool(dir, {"write", name, "4096", "0", "hello, world"}).exit_code, 0);
    // Leaves bytes 12 to 19 zero between the two texts. 0x7f and '~' (0x7e) lie on either side of
    // the last printable character.
    EXPECT_EQ(run_tool(dir, {"write", name, "4096", "20", "\x7f~"}).exit_code, 0);

    // The layout of xxd: offsets from OFFSET, pairs of bytes, a short last
    // line padded so that the text stays in its column.
    tool_test::tool_result hex = run_tool(dir, {"read", name, "4096", "2", "20", "--hex"});
    EXPECT_EQ(hex.exit_code, 0) << hex.err;
    // 20 bytes from offset 2 are bytes 2 to 21. The first line holds 16 of them, so the second
    // starts at 18, which is 0x12, with two zeros, 7f and 7e. Bytes that cannot be printed show as
    // dots.
    EXPECT_EQ(hex.out, "00000002: 6c6c 6f2c 2077 6f72 6c64 0000 0000 0000  llo, world......\n"
                       "00000012: 0000 7f7e                                ...~\n");
    // An empty range gives no line at all here, unlike the plain form, which still prints a line
    // break. The option may also stand before the name.
    EXPECT_EQ(run_tool(dir, {"read", "--hex", name, "4096", "0", "0"}).out, "");

    tool_test::tool_result raw = run_tool(dir, {"read", name, "4096", "10", "12", "--raw"});
    EXPECT_EQ(raw.exit_code, 0) << raw.err;
    // Bytes 10 to 21: "ld", eight NULs and the two last bytes, 12 in all, with no line break
    // added.
    EXPECT_EQ(raw.out, std::string("ld\0\0\0\0\0\0\0\0\x7f~", 12));
    // Without a range raw output covers the whole view and does not stop at a NUL.
    EXPECT_EQ(run_tool(dir, {"read", name, "4096", "--raw"}).out.size(), 4096u);
}

TEST_F(mmtool_shared_test, write_takes_stdin_to_the_last_byte)
{
    // The input is "tail" and its line break, 5 bytes, and 4091 + 5 is exactly 4096.
    tool_test::tool_result w = run_tool(dir, {"write", name, "4096", "4091", "-"}, {"tail"});
    EXPECT_EQ(w.exit_code, 0) << w.err;
    // The first line break was stored in the memory; the second is the one read adds.
    EXPECT_EQ(run_tool(dir, {"read", name, "4096", "4091", "5"}).out, "tail\n\n");

    tool_test::tool_result over = run_tool(dir, {"write", name, "4096", "4092", "-"}, {"tail"});
    // 4092 + 5 is 4097, one byte too many. The length is known only once the input is read, yet it
    // counts as wrong usage.
    EXPECT_EQ(over.exit_code, 2);
    EXPECT_NE(over.err.find("5 bytes at offset 4092 do not fit"), std::string::npos) << over.err;
}

TEST_F(mmtool_shared_test, asking_more_than_the_object_holds_fails)
{
    // The object has 4096 bytes and keeps them: a larger size neither grows it nor gives a shorter
    // view.
    expect_failure(run_tool(dir, {"read", name, "8192"}), "MMAP_ERR_MAP_VIEW");
    expect_failure(run_tool(dir, {"write", name, "8192", "0", "x"}), "MMAP_ERR_MAP_VIEW");
}

TEST_F(mmtool_shared_test, info_on_named_memory_shows_a_view_of_its_own)
{
    tool_test::tool_result r = run_tool(dir, {"info", "--name", name, "--size", "4096"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("name:          " + name + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("mode:          0x103 (READ|WRITE|SHARED)\n"), std::string::npos);
    EXPECT_NE(r.out.find("map name:      " + name + "\n"), std::string::npos) << r.out;
    // Memory without a file is not joined, so info's second handle maps the same object again at
    // another address.
    EXPECT_NE(r.out.find("(another base: a view of its own)"), std::string::npos) << r.out;
}

TEST_F(mmtool_shared_test, the_memory_goes_when_share_ends_at_end_of_stdin)
{
    EXPECT_EQ(run_tool(dir, {"write", name, "4096", "0", "kept"}).exit_code, 0);
    holder.write_line("nonsense"); // told on stderr, not fatal
    EXPECT_EQ(show(), "kept");
    holder.close_stdin();
    EXPECT_EQ(holder.wait(TOOL_WAIT_MS), 0);
    // Nobody holds the name now.
    expect_not_held(run_tool(dir, {"read", name, "4096"}), name);
}

// A reader leaves the file open to other readers, as cat is one of many.
TEST_F(mmtool_test, cat_reads_a_file_that_another_reader_holds_and_shuts_no_one_out)
{
    std::string path = dir.write_file("held.txt", "held by another");
    {
        open_test::open_result shared = open_test::open_handle(path,
                                                               MMAP_MODE_READ | MMAP_MODE_SHARED);
        ASSERT_EQ(shared.status, MMAP_OK);
        tool_test::tool_result r = run_tool(dir, {"cat", path});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "held by another");
    }
    // Only a holder that shares nothing keeps it out, and the text says
    // which mode shares.
    open_test::open_result alone = open_test::open_handle(path, MMAP_MODE_READ);
    ASSERT_EQ(alone.status, MMAP_OK);
    tool_test::tool_result r = run_tool(dir, {"cat", path});
    expect_failure(r, "MMAP_ERR_OPEN_FILE");
#if !defined(_WIN32)
    EXPECT_NE(r.err.find("MMAP_MODE_SHARED"), std::string::npos) << r.err;
#endif
}

#if !defined(_WIN32)
// The tool with stdin on /dev/null, as a script's "mmtool ... &" has it;
// says its process id first, so that the test can signal it.
TEST_CHILD_ROLE(tool_from_script)
{
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) != 0)
        return 126;
    close(null);
    test_support::child_say(std::to_string(getpid()));
    return exec_tool("", "", args);
}

// End of input is no command to end where nobody could type: share holds
// its memory until a signal ends it.
TEST_F(mmtool_test, share_from_a_script_holds_until_a_signal)
{
    std::string name = open_test::unique_map_name("mmtool_script");
    child_process holder = child_process::start("tool_from_script", {"share", name, "4096"});
    pid_t pid = static_cast<pid_t>(std::stol(holder.read_line(TOOL_WAIT_MS)));
    ASSERT_EQ(holder.read_line(TOOL_WAIT_MS), "ready");
    EXPECT_EQ(run_tool(dir, {"write", name, "4096", "0", "still held"}).exit_code, 0);
    EXPECT_EQ(run_tool(dir, {"read", name, "4096"}).out, "still held\n");
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(holder.wait(TOOL_WAIT_MS), 0);
    expect_not_held(run_tool(dir, {"read", name, "4096"}), name);
}

// Output that cannot be written is a failure that says so, for every
// command that prints.
TEST_F(mmtool_test, output_to_a_full_device_fails_with_a_text)
{
    std::string held = dir.write_file("info.bin", "info");
    const std::vector<std::vector<std::string>> commands = {
        {"--version"}, {"--help"}, {"info", held}, {"list"}, {"cat", held}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        std::string err = dir.path("full.err");
        std::vector<std::string> role_args{"/dev/full", err};
        role_args.insert(role_args.end(), command.begin(), command.end());
        child_process tool = child_process::start("tool", role_args);
        tool.close_stdin();
        EXPECT_EQ(tool.wait(TOOL_WAIT_MS), 1);
        EXPECT_EQ(test_support::read_file(err),
                  "mmtool: cannot write to stdout: " + std::string(std::strerror(ENOSPC)) + "\n");
    }
}
#endif

// Memory that nobody holds would be made for the command and end with it:
// what it read would be zeros that nobody wrote, what it wrote would be lost.
TEST_F(mmtool_test, read_and_write_refuse_a_name_that_nobody_holds)
{
    std::string name = open_test::unique_map_name("mmtool_unheld");
    expect_not_held(run_tool(dir, {"write", name, "4096", "0", "lost"}), name);
    expect_not_held(run_tool(dir, {"read", name, "4096"}), name);
    expect_not_held(run_tool(dir, {"read", name, "4096", "0", "4", "--hex"}), name);
}

} // namespace
