// Dead entries are removed, and nothing else is: not one that someone holds
// or is changing, not another user's, and not what is no entry.
#include <filesystem>
#include <functional>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "byte_lock.h"
#include "child_process.h"
#include "entry_removal.h"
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
        return nf_entry_remove_if_dead(NF_SPACE_LOCAL, dir_fd, "entry", owner);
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

// Between the look at an entry and its removal, its last holder may remove
// it, or its owner by hand, and someone make the name anew: only the entry
// looked at is ever removed, and what stands at the name then stays
// untouched, for root too.
TEST_F(named_entry_test, an_entry_removed_after_it_was_opened_is_gone_and_its_successor_stays)
{
    for (bool successor : {false, true}) {
        SCOPED_TRACE(successor ? "made anew" : "removed");
        for (uid_t owner : {geteuid(), NF_ANY_OWNER}) {
            dir.write_file("entry", "record");
            struct stat st;
            int fd = -1;
            ASSERT_EQ(nf_entry_open(dir_fd, "entry", O_RDWR, &st, &fd), NF_LOOK_OPEN);
            ASSERT_EQ(unlink(entry.c_str()), 0);
            // Root's removal meets another user's successor in a sticky
            // directory, which root could remove by name.
            if (successor)
                dir.write_file("entry", "live");
            if (successor && geteuid() == 0 && owner == NF_ANY_OWNER) {
                ASSERT_EQ(chown(entry.c_str(), NOBODY, NOBODY), 0);
            }
            EXPECT_EQ(nf_entry_remove_open(NF_SPACE_LOCAL, dir_fd, "entry", fd, owner), NF_GONE);
            close(fd);
            EXPECT_EQ(there(), successor);
            if (successor) {
                EXPECT_EQ(test_support::read_file(entry), "live");
                // The successor is looked at anew, and goes only now.
                EXPECT_EQ(remove(owner), NF_REMOVED);
            }
        }
    }
    // Nothing of the removals stays beside the entries.
    EXPECT_TRUE(std::filesystem::is_empty(dir.root()));
}

// Args: a directory. In a process of its own, whose first stand-in's name
// is known: the first names it would take are taken already, as another
// user could take them; the entry goes all the same, and they stay.
TEST_CHILD_ROLE(remove_beside_taken_names)
{
    const std::string& dir = args.at(0);
    const std::string stem = dir + "/.removing-" + std::to_string(getpid()) + "-";
    for (int taken = 0; taken < 3; taken++)
        close(open((stem + std::to_string(taken)).c_str(), O_CREAT | O_WRONLY, 0600));
    close(open((dir + "/entry").c_str(), O_CREAT | O_WRONLY, 0600));
    int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    nf_removal removal = nf_entry_remove_if_dead(NF_SPACE_LOCAL, dir_fd, "entry", geteuid());
    struct stat st;
    int left = 0;
    for (int taken = 0; taken < 3; taken++)
        left += stat((stem + std::to_string(taken)).c_str(), &st) == 0;
    test_support::child_say(std::to_string(removal == NF_REMOVED) + " " + std::to_string(left));
    close(dir_fd);
    return 0;
}

TEST(named_entry, a_removal_takes_another_stand_in_name_when_one_is_taken)
{
    test_support::temp_dir dir;
    auto child = test_support::child_process::start("remove_beside_taken_names", {dir.root()});
    EXPECT_EQ(child.read_line(20000), "1 3");
    EXPECT_EQ(child.wait(20000), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path("entry")));
}

// Only a regular file of one link is opened: opening a FIFO or a device
// does something, and a link leads anywhere.
TEST_F(named_entry_test, only_a_regular_file_is_opened_after_a_look)
{
    struct stat st;
    int fd = -1;
    ASSERT_EQ(nf_entry_open(dir_fd, "entry", O_RDONLY, &st, &fd), NF_LOOK_OPEN);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    close(fd);
    ASSERT_EQ(unlink(entry.c_str()), 0);
    EXPECT_EQ(nf_entry_open(dir_fd, "entry", O_RDONLY, &st, &fd), NF_LOOK_GONE);
    ASSERT_EQ(mkfifo(entry.c_str(), 0600), 0);
    EXPECT_EQ(nf_entry_open(dir_fd, "entry", O_RDONLY, &st, &fd), NF_LOOK_NOT_ENTRY);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(unlink(entry.c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", entry.c_str()), 0);
    EXPECT_EQ(nf_entry_open(dir_fd, "entry", O_RDWR, &st, &fd), NF_LOOK_NOT_ENTRY);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(unlink(entry.c_str()), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(mknod(entry.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
        EXPECT_EQ(nf_entry_open(dir_fd, "entry", O_RDWR, &st, &fd), NF_LOOK_NOT_ENTRY);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(remove(NF_ANY_OWNER), NF_LEFT_FOREIGN);
        EXPECT_TRUE(there());
        ASSERT_EQ(unlink(entry.c_str()), 0);
    }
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
    nf_removal while_made = nf_entry_remove_if_dead(NF_SPACE_LOCAL, dir_fd, "entry", geteuid());
    struct stat st;
    mode_t mode = stat(entry.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
    close(maker);
    if (chmod(entry.c_str(), 0) != 0)
        return 4;
    nf_removal left = nf_entry_remove_if_dead(NF_SPACE_LOCAL, dir_fd, "entry", geteuid());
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
