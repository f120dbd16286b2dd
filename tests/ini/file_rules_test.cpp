// Who may have KORVAL.INI written, and how: links followed only when the
// caller (or root) made them, or the folder's owner did and they lead to a
// file of that owner, files the caller may not write left alone, mode,
// owner, group and hard links kept, and the saves that must write in place.  Each case saves one changed key from a child that
// runs as the caller, and shows the file before and after.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ini/file_platform.h"
#include "support.h"
#include "support/as_user.h"

namespace korval {
namespace {

using testing::in_child_as;
using testing::nobody;
using testing::other_user;
using testing::read_bytes;
using testing::write_bytes;

// The key K changes from "an old value" to "new": the file gets shorter, so
// an in-place write must cut it.
const std::string old_bytes = "[KORVAL]\r\nK = an old value\r\nL = 1\r\n";
const std::string new_bytes = "[KORVAL]\r\nK = new\r\nL = 1\r\n";
const std::string no_file = "(no file)";

struct file_state {
    std::string bytes;  // no_file: nothing there
    mode_t mode;
    uid_t owner;  // the group has the same number
    nlink_t links;
};

enum class written { untouched, in_place, replaced };

struct save_case {
    const char* name;
    uid_t caller;
    mode_t folder_mode;
    uid_t folder_owner;
    // KORVAL.INI is a link to this file, made by link_owner; null: KORVAL.INI
    // is the file itself.
    const char* link_to;
    uid_t link_owner;
    file_state before;
    // What the save returned (-1: the load failed first), and the failure it
    // recorded.
    int result;
    const char* failure;
    file_state after;
    written how;
};

void PrintTo(const save_case& c, std::ostream* out) {
    *out << c.name;
}

std::string describe(const file_state& state) {
    char text[80];
    std::snprintf(text, sizeof text, "mode %04o, owner %u, %u link(s), %zu bytes",
                  static_cast<unsigned>(state.mode), static_cast<unsigned>(state.owner),
                  static_cast<unsigned>(state.links), state.bytes.size());
    return text;
}

file_state state_of(const std::string& path, ino_t* inode = nullptr) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return {no_file, 0, 0, 0};
    if (inode) *inode = info.st_ino;
    return {read_bytes(path), info.st_mode & 07777, info.st_uid, info.st_nlink};
}

void make_file(const std::string& path, const file_state& state) {
    if (state.bytes == no_file) return;
    write_bytes(path, state.bytes);
    ASSERT_EQ(::chown(path.c_str(), state.owner, state.owner), 0);
    ASSERT_EQ(::chmod(path.c_str(), state.mode), 0);
    if (state.links == 2) {
        ASSERT_EQ(::link(path.c_str(), "OTHER.INI"), 0);
    }
}

// Loads KORVAL.INI, sets K to "new" and saves: "<result> <failure>".
std::string save_new_value() {
    clear_ini_failure();
    ini_inforec info;
    if (open_ini_file("KORVAL.INI", &info) == nullptr)
        return "-1 " + std::string(last_ini_failure().what);
    set_ini_string(&info, "KORVAL", "K", "new");
    int result = write_ini_file(&info);
    free_ini_info(&info);
    const char* what = last_ini_failure().what;
    return std::to_string(result) + " " + (what ? what : "");
}

constexpr mode_t shared = 0777;
constexpr mode_t sticky = 01777;
constexpr uid_t root = 0;

// clang-format off
const save_case save_cases[] = {
    // name; caller, folder mode and owner; link target and owner;
    // before {bytes, mode, owner, links}; result, failure; after; how written
    // Replaced whole, with the old file's attributes.
    {"root_keeps_mode_owner_and_group",
     root, 0755, root, nullptr, 0,
     {old_bytes, 0640, other_user, 1}, 1, "", {new_bytes, 0640, other_user, 1}, written::replaced},
    {"set_id_bits_survive_the_new_owner",
     root, 0755, root, nullptr, 0,
     {old_bytes, 06750, other_user, 1}, 1, "", {new_bytes, 06750, other_user, 1}, written::replaced},
    {"callers_own_file",
     nobody, shared, root, nullptr, 0,
     {old_bytes, 0600, nobody, 1}, 1, "", {new_bytes, 0600, nobody, 1}, written::replaced},
    {"callers_own_file_in_a_sticky_folder",
     nobody, sticky, root, nullptr, 0,
     {old_bytes, 0644, nobody, 1}, 1, "", {new_bytes, 0644, nobody, 1}, written::replaced},
    // Written in place.
    {"hard_links_stay",
     root, 0755, root, nullptr, 0,
     {old_bytes, 0644, root, 2}, 1, "", {new_bytes, 0644, root, 2}, written::in_place},
    {"owner_the_caller_cannot_give",
     nobody, shared, root, nullptr, 0,
     {old_bytes, 0666, other_user, 1}, 1, "", {new_bytes, 0666, other_user, 1}, written::in_place},
    {"folder_takes_no_new_file",
     nobody, 0755, root, nullptr, 0,
     {old_bytes, 0666, nobody, 1}, 1, "", {new_bytes, 0666, nobody, 1}, written::in_place},
    {"other_users_file_in_a_sticky_folder",
     nobody, sticky, root, nullptr, 0,
     {old_bytes, 0666, other_user, 1}, 1, "", {new_bytes, 0666, other_user, 1}, written::in_place},
    // Files the caller may not write: refused, left as they were.
    {"read_only_file",
     nobody, shared, root, nullptr, 0,
     {old_bytes, 0444, nobody, 1}, 0, "cannot be written", {old_bytes, 0444, nobody, 1}, written::untouched},
    {"other_users_file",
     nobody, shared, root, nullptr, 0,
     {old_bytes, 0644, other_user, 1}, 0, "cannot be written", {old_bytes, 0644, other_user, 1}, written::untouched},
    // Links: followed when the caller or the folder's owner made them, and
    // kept; refused when anybody else did.
    {"callers_link",
     root, 0755, root, "real.ini", root,
     {old_bytes, 0640, other_user, 1}, 1, "", {new_bytes, 0640, other_user, 1}, written::replaced},
    {"folder_owners_link",
     root, 0755, other_user, "real.ini", other_user,
     {old_bytes, 0644, other_user, 1}, 1, "", {new_bytes, 0644, other_user, 1}, written::replaced},
    {"other_users_link",
     root, 0755, root, "real.ini", other_user,
     {old_bytes, 0644, root, 1}, -1, "is a symlink of another user", {old_bytes, 0644, root, 1}, written::untouched},
    {"other_users_link_in_a_sticky_folder",
     nobody, sticky, root, "real.ini", other_user,
     {old_bytes, 0666, nobody, 1}, -1, "is a symlink of another user", {old_bytes, 0666, nobody, 1}, written::untouched},
    // A link of the folder's owner leads only to a file of that owner.
    {"folder_owners_link_to_roots_file",
     root, 0755, other_user, "real.ini", other_user,
     {old_bytes, 0600, root, 1}, -1, "is a symlink to a file of another user", {old_bytes, 0600, root, 1}, written::untouched},
    {"folder_owners_link_to_a_third_users_file",
     root, 0755, other_user, "real.ini", other_user,
     {old_bytes, 0644, nobody, 1}, -1, "is a symlink to a file of another user", {old_bytes, 0644, nobody, 1}, written::untouched},
    {"folder_owners_link_to_a_third_users_file_as_that_user",
     nobody, shared, other_user, "real.ini", other_user,
     {old_bytes, 0666, nobody, 1}, -1, "is a symlink to a file of another user", {old_bytes, 0666, nobody, 1}, written::untouched},
    {"folder_owners_dangling_link",
     root, 0755, other_user, "made-by-a-link.ini", other_user,
     {no_file, 0, 0, 0}, -1, "is a symlink to a file of another user", {no_file, 0, 0, 0}, written::untouched},
    // Root's link is trusted as the caller's own.
    {"roots_link_to_a_users_file",
     nobody, shared, root, "real.ini", root,
     {old_bytes, 0644, nobody, 1}, 1, "", {new_bytes, 0644, nobody, 1}, written::replaced},
    {"other_users_dangling_link",
     root, 0755, root, "made-by-a-link.ini", other_user,
     {no_file, 0, 0, 0}, -1, "is a symlink of another user", {no_file, 0, 0, 0}, written::untouched},
};
// clang-format on

class ini_file_rules : public testing::scratch_folder,
                       public ::testing::WithParamInterface<save_case> {};

TEST_P(ini_file_rules, save_one_changed_key) {
    if (!testing::running_as_root()) GTEST_SKIP() << "owners and other users need root";
    const save_case& c = GetParam();
    ASSERT_EQ(::chown(".", c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(::chmod(".", c.folder_mode), 0);
    const std::string file = c.link_to ? c.link_to : "KORVAL.INI";
    make_file(file, c.before);
    if (c.link_to) {
        ASSERT_EQ(::symlink(c.link_to, "KORVAL.INI"), 0);
        ASSERT_EQ(::lchown("KORVAL.INI", c.link_owner, c.link_owner), 0);
    }
    ino_t inode_before = 0, inode_after = 0;
    state_of(file, &inode_before);
    const std::string listing = folder_listing();

    std::string said = in_child_as(c.caller, save_new_value);

    file_state after = state_of(file, &inode_after);
    SCOPED_TRACE("before: " + describe(c.before) + "\nafter:  " + describe(after));
    EXPECT_EQ(said, std::to_string(c.result) + " " + c.failure);
    EXPECT_EQ(after.bytes, c.after.bytes);
    EXPECT_EQ(after.mode, c.after.mode);
    EXPECT_EQ(after.owner, c.after.owner);
    EXPECT_EQ(after.links, c.after.links);
    if (c.how == written::replaced) {
        EXPECT_NE(inode_after, inode_before) << "not replaced";
    } else {
        EXPECT_EQ(inode_after, inode_before) << "replaced";
    }
    if (c.link_to) {
        char target[256] = {};
        EXPECT_EQ(::readlink("KORVAL.INI", target, sizeof target - 1),
                  static_cast<ssize_t>(std::strlen(c.link_to)));
        EXPECT_STREQ(target, c.link_to) << "the link itself was replaced";
    }
    EXPECT_EQ(folder_listing(), listing) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(cases, ini_file_rules, ::testing::ValuesIn(save_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Links --------------------------------------------------------------------------------------

class ini_links : public testing::scratch_folder {};

// Each link is read from its own folder: KORVAL.INI -> a/first -> ../b/real
// reaches b/real, wherever the current folder lies.
TEST_F(ini_links, chain_is_read_relative_to_each_links_folder) {
    ASSERT_EQ(::mkdir("a", 0755), 0);
    ASSERT_EQ(::mkdir("b", 0755), 0);
    write_bytes("b/real", old_bytes);
    ASSERT_EQ(::symlink("../b/real", "a/first"), 0);
    ASSERT_EQ(::symlink("a/first", "KORVAL.INI"), 0);
    EXPECT_EQ(save_new_value(), "1 ");
    EXPECT_EQ(read_bytes("b/real"), new_bytes);
    EXPECT_EQ(folder_listing(), "KORVAL.INI a b");
}

// A chain of `links` links, each to the next, the last to the file.
void make_chain(int links) {
    write_bytes("real", old_bytes);
    std::string next = "real";
    for (int i = links - 1; i >= 0; --i) {
        std::string name = i == 0 ? "KORVAL.INI" : "link" + std::to_string(i);
        ASSERT_EQ(::symlink(next.c_str(), name.c_str()), 0);
        next = name;
    }
}

TEST_F(ini_links, forty_links_are_followed_and_one_more_is_a_loop) {
    make_chain(40);
    EXPECT_EQ(save_new_value(), "1 ");
    EXPECT_EQ(read_bytes("real"), new_bytes);

    ::unlink("KORVAL.INI");
    ASSERT_EQ(::symlink("link1", "link0"), 0);
    ASSERT_EQ(::symlink("link0", "KORVAL.INI"), 0);  // 41 links now
    write_bytes("real", old_bytes);
    EXPECT_EQ(save_new_value(), "-1 is a symlink loop");
    EXPECT_EQ(last_ini_failure().error, ELOOP);
    EXPECT_EQ(read_bytes("real"), old_bytes);
}

// The caller works in a folder whose parent it may not search: the link is
// still read and kept, and its target saved.
TEST_F(ini_links, folder_above_that_cannot_be_searched) {
    if (!testing::running_as_root()) GTEST_SKIP() << "another user needs root";
    ASSERT_EQ(::mkdir("closed", 0700), 0);
    ASSERT_EQ(::mkdir("closed/board", 0777), 0);
    write_bytes("closed/board/real.ini", old_bytes);
    ASSERT_EQ(::chown("closed/board/real.ini", nobody, nobody), 0);
    ASSERT_EQ(::symlink("real.ini", "closed/board/KORVAL.INI"), 0);
    ASSERT_EQ(::lchown("closed/board/KORVAL.INI", nobody, nobody), 0);
    ASSERT_EQ(::chdir("closed/board"), 0);
    std::string said = in_child_as(nobody, save_new_value);
    ASSERT_EQ(::chdir("../.."), 0);
    EXPECT_EQ(said, "1 ");
    EXPECT_EQ(read_bytes("closed/board/real.ini"), new_bytes);
    struct stat info;
    ASSERT_EQ(::lstat("closed/board/KORVAL.INI", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(ini_links, callers_dangling_link_makes_its_file) {
    ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
    ASSERT_EQ(::symlink("elsewhere/board.ini", "KORVAL.INI"), 0);
    EXPECT_EQ(save_new_value(), "1 ");
    EXPECT_EQ(startup, 1);
    EXPECT_EQ(read_bytes("elsewhere/board.ini"), "\r\n[KORVAL]\r\nK = new\r\n");
    struct stat info;
    ASSERT_EQ(::lstat("KORVAL.INI", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A link whose target's name leaves no room for a temporary name beside it
// (names hold at most 255 bytes): the save writes the file in place.
TEST_F(ini_links, target_name_without_room_for_a_temporary_name) {
    const std::string long_name(250, 'k');
    write_bytes(long_name, old_bytes);
    ASSERT_EQ(::link(long_name.c_str(), "spare"), 0);
    ::unlink("spare");  // one link again: only the name forces the write in place
    ASSERT_EQ(::symlink(long_name.c_str(), "KORVAL.INI"), 0);
    struct stat before, after;
    ASSERT_EQ(::stat(long_name.c_str(), &before), 0);
    EXPECT_EQ(save_new_value(), "1 ");
    ASSERT_EQ(::stat(long_name.c_str(), &after), 0);
    EXPECT_EQ(read_bytes(long_name), new_bytes);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(folder_listing(), "KORVAL.INI " + long_name);
}

// --- What is no regular file --------------------------------------------------------------------

class ini_special_files : public testing::scratch_folder {};

// Refused at once, whether KORVAL.INI is the thing itself or a link to it;
// a fifo never makes the load wait for a writer.
TEST_F(ini_special_files, are_refused_at_once_and_left_alone) {
    ASSERT_EQ(::mkfifo("fifo", 0666), 0);
    ASSERT_EQ(::mkdir("folder", 0755), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "socket");
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    bool device = ::mknod("device", S_IFCHR | 0666, makedev(1, 3)) == 0;  // /dev/null
    for (const char* name : {"fifo", "folder", "socket", "device"}) {
        if (std::string(name) == "device" && !device) continue;
        for (bool through_link : {false, true}) {
            ::unlink("KORVAL.INI");
            if (through_link)
                ASSERT_EQ(::symlink(name, "KORVAL.INI"), 0);
            else
                ASSERT_EQ(::rename(name, "KORVAL.INI"), 0);
            startup = 0;
            EXPECT_EQ(save_new_value(), "-1 is not a regular file")
                << name << (through_link ? " through a link" : "");
            EXPECT_EQ(startup, 0) << name;
            if (!through_link) {
                ASSERT_EQ(::rename("KORVAL.INI", name), 0);
            }
        }
    }
    ::close(sock);
    struct stat info;
    ASSERT_EQ(::stat("fifo", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// --- Mounts and what a failure tells ------------------------------------------------------------

// Runs `body` in a child with mounts of its own, which vanish with it;
// "no mounts of its own" where the system gives none (not root, or a
// container that forbids them).
std::string in_own_mounts(const std::function<std::string()>& body) {
    return in_child_as(::geteuid(), [&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("no mounts of its own");
        return body();
    });
}

bool bind(const char* from, const char* onto, bool read_only = false) {
    return ::mount(from, onto, nullptr, MS_BIND, nullptr) == 0 &&
           (!read_only ||
            ::mount(nullptr, onto, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0);
}

// "<what> (<reason>)" of an outcome, as its failure line tells it; "saved".
std::string told(const file_platform::outcome& result) {
    if (result.ok()) return "saved";
    return std::string(result.what) + " (" + std::strerror(result.error) + ")";
}

std::string listing_here() {
    std::set<std::string> sorted;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        sorted.insert(entry.path().filename().string());
    std::string names;
    for (const auto& name : sorted) names += (names.empty() ? "" : " ") + name;
    return names;
}

class mounts : public testing::scratch_folder {};

// A file mounted on its own (a container's one-file volume) cannot be
// renamed over (EBUSY): KORVAL.INI and KV.BAT are written in place, through
// the mount, and no temporary is left beside them.
TEST_F(mounts, bind_mounted_files_are_written_in_place) {
    if (!testing::running_as_root()) GTEST_SKIP() << "mounts need root";
    ASSERT_EQ(::mkdir("volume", 0755), 0);
    write_bytes("volume/KORVAL.INI", old_bytes);
    write_bytes("volume/KV.BAT", "an older, longer batch file");
    write_bytes("KORVAL.INI", "");
    write_bytes("KV.BAT", "");
    std::string said = in_own_mounts([] {
        if (!bind("volume/KORVAL.INI", "KORVAL.INI") || !bind("volume/KV.BAT", "KV.BAT"))
            return std::string("no mounts of its own");
        std::string ini = save_new_value();
        std::string batch = told(file_platform::write_new_file("KV.BAT", "@ECHO OFF\r\n"));
        return ini + "; " + batch + "; " + listing_here();
    });
    if (said == "no mounts of its own") GTEST_SKIP() << said;
    EXPECT_EQ(said, "1 ; saved; KORVAL.INI KV.BAT volume");
    EXPECT_EQ(read_bytes("volume/KORVAL.INI"), new_bytes);
    EXPECT_EQ(read_bytes("volume/KV.BAT"), "@ECHO OFF\r\n");
}

// A failure tells the errno of the call that failed: the refusal of the
// new file or of the open, never that of a clean-up after it.
TEST_F(mounts, failures_tell_the_error_of_the_call_that_failed) {
    if (!testing::running_as_root()) GTEST_SKIP() << "other users and mounts need root";
    write_bytes("KORVAL.INI", old_bytes);
    ASSERT_EQ(::chmod("KORVAL.INI", 0666), 0);
    ASSERT_EQ(::chmod(".", 0755), 0);
    auto write_batch = [] { return told(file_platform::write_new_file("KV.BAT", "x")); };
    auto save_ini = [] { return told(file_platform::save_file("KORVAL.INI", new_bytes)); };
    auto save_gone_ini = [] { return told(file_platform::save_file("GONE.INI", new_bytes)); };
    EXPECT_EQ(in_child_as(nobody, write_batch), "cannot be written (Permission denied)");
    EXPECT_EQ(in_child_as(nobody, save_gone_ini), "cannot be saved (Permission denied)");
    std::string read_only = in_own_mounts([&] {
        // Entered again by its path: the current folder is still the one
        // under the new mount.
        const std::string here = std::filesystem::current_path().string();
        if (!bind(here.c_str(), here.c_str(), true) || ::chdir(here.c_str()) != 0)
            return std::string("no mounts of its own");
        return write_batch() + "; " + save_ini();
    });
    if (read_only == "no mounts of its own") GTEST_SKIP() << read_only;
    EXPECT_EQ(read_only,
              "cannot be written (Read-only file system); "
              "cannot be written (Read-only file system)");
    EXPECT_EQ(read_bytes("KORVAL.INI"), old_bytes);
    EXPECT_EQ(folder_listing(), "KORVAL.INI");
}

// --- Temporaries a kill left --------------------------------------------------------------------

class leftovers : public testing::scratch_folder {};

// A write removes the temporaries of its own file that a killed run left:
// korval's names alone, the caller's regular files with one link, never
// through a link, and never one that a running save holds locked.
TEST_F(leftovers, only_unheld_temporaries_of_the_callers_own_are_removed) {
    if (!testing::running_as_root()) GTEST_SKIP() << "another user's file needs root";
    for (const char* name : {"KV.BAT.a1B2c3", "KV.BAT.held00", "KV.BAT.other0", "KV.BAT.links0",
                             "KV.BAT.longer0", "KV.BAT-abcdef", "KORVAL.INI.abcdef", "victim"})
        write_bytes(name, "left");
    ASSERT_EQ(::chown("KV.BAT.other0", other_user, other_user), 0);
    ASSERT_EQ(::link("KV.BAT.links0", "second-link"), 0);
    ASSERT_EQ(::symlink("victim", "KV.BAT.sym000"), 0);
    int held = ::open("KV.BAT.held00", O_RDONLY | O_CLOEXEC);  // as a running save holds it
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string kept =
        "KV.BAT-abcdef KV.BAT.links0 KV.BAT.longer0 KV.BAT.other0 KV.BAT.sym000 second-link victim";

    EXPECT_TRUE(file_platform::write_new_file("KV.BAT", "new").ok());
    EXPECT_EQ(folder_listing(), "KORVAL.INI.abcdef KV.BAT " + kept.substr(0, 14) +
                                    "KV.BAT.held00 " + kept.substr(14));
    EXPECT_EQ(read_bytes("victim"), "left");

    // Once nobody holds it, the next write removes it; a save of
    // KORVAL.INI removes KORVAL.INI's.
    ::close(held);
    EXPECT_TRUE(file_platform::write_new_file("KV.BAT", "new").ok());
    write_bytes("KORVAL.INI", old_bytes);
    EXPECT_TRUE(file_platform::save_file("KORVAL.INI", new_bytes).ok());
    EXPECT_EQ(folder_listing(), "KORVAL.INI KV.BAT " + kept);
}

// --- Sizes
// ----------------------------------------------------------------------------------------

class ini_size_rule : public testing::scratch_folder {};

// A text of exactly `size` bytes in one [KORVAL] section: lines of one
// letter, then a comment line to fill up, each with `line_end`.
std::string text_of_size(std::size_t size, const std::string& line_end) {
    std::string text = "[KORVAL]" + line_end;
    const std::string line = "X" + line_end;
    while (size - text.size() >= 2 * line.size()) text += line;
    return text + std::string(size - text.size() - line_end.size(), ';') + line_end;
}

// Files that load, but whose save would reach the 60000 bytes the next load
// refuses: the save returns 0 and leaves the file as it was.
TEST_F(ini_size_rule, save_that_would_not_load_again_is_refused) {
    struct size_case {
        const char* what;
        std::string bytes;
        const char* value;  // of a new key
    };
    const size_case cases[] = {
        // LF line ends only: every one becomes CR LF on the way out.
        {"40103 bytes with LF line ends", text_of_size(40103, "\n"), "1"},
        // "NEW_KEY = " and the value, CR LF: 37 bytes more make 60004.
        {"59967 bytes", text_of_size(59967, "\r\n"), "a value of twenty five ch"},
    };
    for (const size_case& c : cases) {
        write_bytes("KORVAL.INI", c.bytes);
        clear_ini_failure();
        EXPECT_EQ(put_ini_value("KORVAL.INI", "KORVAL", "NEW_KEY", c.value), 1) << c.what;
        EXPECT_STREQ(last_ini_failure().what, "would be too large") << c.what;
        EXPECT_TRUE(testing::same_text(read_bytes("KORVAL.INI"), c.bytes)) << c.what;
        ini_inforec info;
        EXPECT_NE(open_ini_file("KORVAL.INI", &info), nullptr) << c.what << " still loads";
        free_ini_info(&info);
        EXPECT_EQ(folder_listing(), "KORVAL.INI");
    }
}

TEST_F(ini_size_rule, save_of_59999_bytes_is_made_and_one_of_60000_refused) {
    const std::string text = text_of_size(59991, "\r\n");
    for (const char* value : {"12", "123"}) {  // "K = 12\r\n" is 8 bytes
        write_bytes("KORVAL.INI", text);
        ini_inforec info;
        ASSERT_NE(open_ini_file("KORVAL.INI", &info), nullptr);
        set_ini_string(&info, "KORVAL", "K", value);
        int result = write_ini_file(&info);
        free_ini_info(&info);
        if (std::strlen(value) == 2) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(testing::same_text(read_bytes("KORVAL.INI"), text + "K = 12\r\n"));
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(testing::same_text(read_bytes("KORVAL.INI"), text));
        }
    }
}

}  // namespace
}  // namespace korval
