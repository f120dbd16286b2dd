// A hostile folder owner racing root's boots and saves: the board folder
// belongs to a user whose KORVAL.INI is a link into a folder of theirs,
// and who swaps that folder with a link to a folder only root may enter
// (RENAME_EXCHANGE in a loop) while root boots and edits.  Nothing of
// root's may be read into KV.BAT or into the user's file, and nothing may
// be written into root's folder: every name is opened relative to the
// folder that was checked, so a swap is either seen and judged, or not
// seen at all.  Swapped in between two calls of named temporaries, saves
// that run side by side never take each other's temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "ini/file_platform.h"
#include "platform/posix/file_ops.h"
#include "road.h"
#include "support/as_user.h"

namespace korval::reliability {
namespace {

using testing::other_user;

constexpr int boots = 1000;
constexpr int saves = 200;

const std::string roots_board =
    "\r\n[KORVAL]\r\nBBS_NAME = Root\r\nNUMBER_ITEMS = 1\r\n"
    "ITEM_1_DESC = Root only\r\nITEM_1_COMM = ROOT-SECRET\r\n";

struct file_facts {
    std::string bytes;
    ino_t inode;
    mode_t mode;
    uid_t owner;
    bool operator==(const file_facts& other) const {
        return bytes == other.bytes && inode == other.inode && mode == other.mode &&
               owner == other.owner;
    }
};

file_facts facts_of(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return {read_file(path), info.st_ino, info.st_mode, info.st_uid};
}

// A child that drops to `user` and exchanges the two names for ever; it
// ends when the test kills it (by its pid).
class swapper {
   public:
    swapper(uid_t user, const std::string& one, const std::string& other) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(1);
        for (;;) ::renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    }
    ~swapper() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

   private:
    pid_t pid_;
};

// board/ (the user's): KORVAL.INI -> sub/KORVAL.INI, sub/ (the user's
// folder, the user's file), swap -> ../secret; secret/ (root's, 0700)
// holds root's 0600 KORVAL.INI.
void make_hostile_board(const std::string& user_file) {
    ASSERT_EQ(::chmod(".", 0755), 0);
    ASSERT_EQ(::mkdir("secret", 0700), 0);
    write_file("secret/KORVAL.INI", roots_board);
    ASSERT_EQ(::chmod("secret/KORVAL.INI", 0600), 0);
    ASSERT_EQ(::mkdir("board", 0755), 0);
    ASSERT_EQ(::mkdir("board/sub", 0755), 0);
    write_file("board/sub/KORVAL.INI", user_file);
    ASSERT_EQ(::symlink("sub/KORVAL.INI", "board/KORVAL.INI"), 0);
    ASSERT_EQ(::symlink("../secret", "board/swap"), 0);
    for (const char* path : {"board", "board/sub", "board/sub/KORVAL.INI"})
        ASSERT_EQ(::chown(path, other_user, other_user), 0);
    for (const char* path : {"board/KORVAL.INI", "board/swap"})
        ASSERT_EQ(::lchown(path, other_user, other_user), 0);
}

TEST(races, swapped_folders_never_lead_root_to_roots_files) {
    if (!testing::running_as_root()) GTEST_SKIP() << "another user needs root";
    ScratchFolder folder;
    make_hostile_board(three_item_board);
    const file_facts secret_before = facts_of("secret/KORVAL.INI");
    const std::string whole_batch =
        "@ECHO OFF\r\nREM *** Batch File Created By Korval Version 1.0!\r\nbbs.sh";

    ASSERT_EQ(::chdir("board"), 0);
    int booted = 0, refused = 0, saved = 0, saves_refused = 0;
    {
        swapper swaps(other_user, "sub", "swap");
        for (int boot = 1; boot <= boots; ++boot) {
            std::string said;
            int code = run_road({}, "1", &said);
            std::string batch = read_file("KV.BAT");
            ASSERT_EQ(batch.find("ROOT"), std::string::npos) << "boot " << boot;
            if (code == 0) {
                ASSERT_EQ(batch, whole_batch) << "boot " << boot;
                ++booted;
            } else {
                ASSERT_EQ(code, 2) << "boot " << boot << ": " << said;
                ++refused;
            }
            ::unlink("KV.BAT");
        }
        for (int save = 1; save <= saves; ++save) {
            std::string said;
            int code =
                run_road({"/C"}, "2\rMail " + std::to_string(save) + "\rmail.sh\r\x1b", &said);
            ASSERT_TRUE(code == 0 || code == 2) << "save " << save << ": " << said;
            (code == 0 ? saved : saves_refused) += 1;
        }
        EXPECT_TRUE(swaps.running()) << "the swapper ended early";
    }
    ASSERT_EQ(::chdir(".."), 0);
    std::printf("%d boots: %d read the user's file, %d refused; %d saves: %d made, %d refused\n",
                boots, booted, refused, saves, saved, saves_refused);
    EXPECT_TRUE(facts_of("secret/KORVAL.INI") == secret_before) << "root's file was changed";
    EXPECT_EQ(testing::folder_listing("secret"), "KORVAL.INI")
        << "a file was made in root's folder";
    for (const char* side : {"board/sub", "board/swap"}) {
        struct stat info {};
        if (::lstat(side, &info) == 0 && S_ISDIR(info.st_mode)) {
            EXPECT_EQ(read_file(std::string(side) + "/KORVAL.INI").find("ROOT"), std::string::npos)
                << "root's text in the user's file";
        }
    }
    // Both ways were taken: the swaps really raced the runs.
    EXPECT_GT(booted, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(saved, 0);
}

// --- Named temporaries side by side ---------------------------------------------------------

// The system's calls, but no unnamed files (as on a file system without
// O_TMPFILE): every save makes a named temporary.
ini_file_ops without_unnamed_files() {
    ini_file_ops ops = system_file_ops();
    ops.openat = [](int folder, const char* path, int flags, mode_t mode) {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return system_file_ops().openat(folder, path, flags, mode);
    };
    return ops;
}

// Four processes write KV.BAT 300 times each in one folder, every one with
// a named temporary that each write's clearing of leftovers sees: none
// takes another's, so every write succeeds, and none is left.
TEST(races, named_temporaries_of_saves_side_by_side_are_never_taken) {
    ScratchFolder folder;
    constexpr int writers = 4, writes = 300;
    std::vector<pid_t> children;
    for (int writer = 0; writer < writers; ++writer) {
        pid_t pid = ::fork();
        if (pid == 0) {
            static const ini_file_ops ops = without_unnamed_files();
            set_ini_file_ops(&ops);
            int failures = 0;
            for (int n = 0; n < writes; ++n) {
                std::string bytes =
                    "writer " + std::to_string(writer) + " write " + std::to_string(n);
                failures += !file_platform::write_new_file("KV.BAT", bytes).ok();
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    int failed_writers = 0;
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        failed_writers += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(failed_writers, 0);
    EXPECT_EQ(folder.listing(), "KV.BAT");
    EXPECT_EQ(read_file("KV.BAT").rfind("writer ", 0), 0u);
}

}  // namespace
}  // namespace korval::reliability
