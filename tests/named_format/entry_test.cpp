// Dead entries are removed, and nothing else is: not one that someone holds
// or is changing, not another user's, and not what is no entry.
#include <functional>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "byte_lock.h"
#include "child_process.h"
#include "named_format/entry.h"
#include "named_format/layout.h"
#include "other_user.h"
#include "temp_dir.h"

namespace {

constexpr uid_t NOBODY = test_support::NOBODY;

// A description of its own of the entry at path with a lock on the holder
// byte, as a holder (F_RDLCK) or a maker (F_WRLCK) has.
class holder {
public:
    holder(const std::string& path, int type) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC))
    {
        EXPECT_TRUE(test_support::lock_byte(fd_, type, NF_HOLDER_BYTE));
    }
    ~holder() { close(fd_); }
    holder(const holder&) = delete;
    holder& operator=(const holder&) = delete;

private:
    int fd_;
};

class named_entry_test : public ::testing::Test {
protected:
    test_support::temp_dir dir;
    int dir_fd = open(dir.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string entry = dir.write_file("entry", "record");

    ~named_entry_test() override { close(dir_fd); }

    nf_removal remove(uid_t owner = geteuid())
    {
        return nf_entry_remove_if_dead(dir_fd, "entry", owner);
    }
    bool there() const
    {
        struct stat st;
        return lstat(entry.c_str(), &st) == 0;
    }
};

TEST_F(named_entry_test, an_entry_that_nobody_holds_is_removed)
{
    EXPECT_EQ(remove(), NF_REMOVED);
    EXPECT_FALSE(there());
    EXPECT_EQ(remove(), NF_GONE);
}

TEST_F(named_entry_test, a_held_or_changing_entry_stays)
{
    for (int type : {F_RDLCK, F_WRLCK}) {
        holder held(entry, type);
        EXPECT_EQ(remove(), NF_LEFT_HELD) << type;
        EXPECT_TRUE(there());
    }
    EXPECT_EQ(remove(), NF_REMOVED);
}

TEST_F(named_entry_test, what_is_no_entry_of_the_owners_stays)
{
    const struct {
        const char* what;
        std::function<int(const std::string&)> make; // at the entry's path
    } cases[] = {
        {"a second link",
         [&](const std::string& p) { return link(p.c_str(), dir.path("second").c_str()); }},
        {"a symbolic link",
         [&](const std::string& p) {
             return unlink(p.c_str()) || symlink(dir.path("other").c_str(), p.c_str());
         }},
        {"a FIFO",
         [](const std::string& p) { return unlink(p.c_str()) || mkfifo(p.c_str(), 0600); }},
        {"a directory",
         [](const std::string& p) { return unlink(p.c_str()) || mkdir(p.c_str(), 0700); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write_file("other", "other");
        dir.write_file("entry", "record");
        ASSERT_EQ(c.make(entry), 0);
        EXPECT_EQ(remove(), NF_LEFT_FOREIGN);
        EXPECT_EQ(remove(NF_ANY_OWNER), NF_LEFT_FOREIGN);
        EXPECT_TRUE(there());
        rmdir(entry.c_str());
        unlink(entry.c_str());
        unlink(dir.path("second").c_str());
    }
}

// Root may remove anyone's, a user only its own.
TEST_F(named_entry_test, another_users_entry_is_removed_only_for_any_owner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the entry to user " << NOBODY;
    ASSERT_EQ(chown(entry.c_str(), NOBODY, NOBODY), 0);
    EXPECT_EQ(remove(), NF_LEFT_FOREIGN);
    EXPECT_TRUE(there());
    EXPECT_EQ(remove(NOBODY), NF_REMOVED);
    dir.write_file("entry", "record");
    ASSERT_EQ(chown(entry.c_str(), NOBODY, NOBODY), 0);
    EXPECT_EQ(remove(NF_ANY_OWNER), NF_REMOVED);
    EXPECT_FALSE(there());
}

TEST_F(named_entry_test, the_holder_is_seen_without_a_lock)
{
    int fd = open(entry.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(nf_entry_holder(fd), NF_NOT_HELD);
    {
        holder held(entry, F_RDLCK);
        EXPECT_EQ(nf_entry_holder(fd), NF_HELD);
    }
    {
        holder changing(entry, F_WRLCK);
        EXPECT_EQ(nf_entry_holder(fd), NF_CHANGING);
    }
    EXPECT_EQ(nf_entry_holder(fd), NF_NOT_HELD);
    close(fd);
}

// As the owner of the directory (another user than root, for whom no mode
// closes a file), tells what removal makes of an entry that a maker's
// umask left at mode 0000, first while that maker still has its write
// lock, then once it is gone, and the entry's mode in between. Args: the
// directory.
TEST_CHILD_ROLE(remove_narrowed)
{
    if (geteuid() == 0 && !test_support::become_nobody())
        return 2;
    const std::string entry = args.at(0) + "/entry";
    int maker = open(entry.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0);
    int dir_fd = open(args.at(0).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (maker < 0 || dir_fd < 0 || !test_support::lock_byte(maker, F_WRLCK, NF_HOLDER_BYTE))
        return 3;
    nf_removal while_made = nf_entry_remove_if_dead(dir_fd, "entry", geteuid());
    struct stat st;
    mode_t mode = stat(entry.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
    close(maker);
    if (chmod(entry.c_str(), 0) != 0)
        return 4;
    nf_removal left = nf_entry_remove_if_dead(dir_fd, "entry", geteuid());
    char told[64];
    snprintf(told, sizeof told, "%d %04o %d", while_made, mode, left);
    test_support::child_say(told);
    return 0;
}

// A maker's umask never keeps an entry of the user's own from going: one
// being made stays (given its mode, which its maker gives it too), one
// that a killed maker left is removed.
TEST(named_entry, an_entry_narrowed_by_a_umask_is_removed_only_when_dead)
{
    if (geteuid() == 0 && !test_support::can_become_another_user())
        GTEST_SKIP() << "root opens an entry of any mode";
    test_support::temp_dir dir;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.root().c_str(), NOBODY, NOBODY), 0);
    }
    auto child = test_support::child_process::start("remove_narrowed", {dir.root()});
    const std::string expected = std::to_string(NF_LEFT_HELD) + " 0600 " +
                                 std::to_string(NF_REMOVED);
    EXPECT_EQ(child.read_line(20000), expected);
    EXPECT_EQ(child.wait(20000), 0);
}

} // namespace
