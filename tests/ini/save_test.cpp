// Saves replace the file whole: a failure at any step leaves the old file
// as it was and no temporary file behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/file_ops.h"
#include "support.h"

namespace korval {
namespace {

using testing::document;
using testing::dos;
using testing::read_bytes;
using testing::write_bytes;

// --- A table of system calls whose Nth call fails -------------------------

int calls_until_fault = 0;  // 0: no fault armed
int fault_error = 0;
const char* counted_call = nullptr;  // null: every call counts
const char* struck_call = nullptr;

bool strikes(const char* call) {
    if (counted_call && std::strcmp(call, counted_call) != 0) return false;
    if (calls_until_fault == 0 || --calls_until_fault != 0) return false;
    struck_call = call;
    errno = fault_error;
    return true;
}

// The calls a save makes, each of which may fail; the others pass through.
ini_file_ops make_faulty_ops() {
    ini_file_ops ops = system_file_ops();
    ops.openat = [](int folder, const char* path, int flags, mode_t mode) {
        return strikes("openat") ? -1 : ::openat(folder, path, flags, mode);
    };
    // At most 7 bytes a call, so that a fault can strike halfway through.
    ops.write = [](int fd, const void* data, size_t size) -> ssize_t {
        return strikes("write") ? -1 : ::write(fd, data, size < 7 ? size : 7);
    };
    ops.fchmod = [](int fd, mode_t mode) { return strikes("fchmod") ? -1 : ::fchmod(fd, mode); };
    ops.fsync = [](int fd) { return strikes("fsync") ? -1 : ::fsync(fd); };
    ops.close = [](int fd) {
        // A failing close still releases the descriptor, as close(2) does.
        bool fail = strikes("close");
        int result = ::close(fd);
        return fail ? -1 : result;
    };
    ops.renameat = [](int from_folder, const char* from, int to_folder, const char* to) {
        return strikes("renameat") ? -1 : ::renameat(from_folder, from, to_folder, to);
    };
    ops.unlinkat = [](int folder, const char* path, int flags) {
        return strikes("unlinkat") ? -1 : ::unlinkat(folder, path, flags);
    };
    ops.fstatat = [](int folder, const char* path, struct stat* info, int flags) {
        return strikes("fstatat") ? -1 : ::fstatat(folder, path, info, flags);
    };
    ops.flock = [](int fd, int operation) {
        return strikes("flock") ? -1 : ::flock(fd, operation);
    };
    ops.names_in = [](int folder, std::vector<std::string>& names) {
        return strikes("names_in") ? -1 : system_file_ops().names_in(folder, names);
    };
    ops.fstat = [](int fd, struct stat* info) { return strikes("fstat") ? -1 : ::fstat(fd, info); };
    ops.fchown = [](int fd, uid_t owner, gid_t group) {
        return strikes("fchown") ? -1 : ::fchown(fd, owner, group);
    };
    ops.linkat = [](int from_dir, const char* from, int to_dir, const char* to, int flags) {
        return strikes("linkat") ? -1 : ::linkat(from_dir, from, to_dir, to, flags);
    };
    return ops;
}
const ini_file_ops faulty_ops = make_faulty_ops();

// Installs the faulty table for one scope, with the fault at call `n`, or
// at the `n`th call named `only`.
struct fault_at {
    const ini_file_ops* previous;
    fault_at(int n, int error, const char* only = nullptr) {
        calls_until_fault = n;
        fault_error = error;
        counted_call = only;
        struck_call = nullptr;
        previous = set_ini_file_ops(&faulty_ops);
    }
    ~fault_at() {
        set_ini_file_ops(previous);
        calls_until_fault = 0;
        counted_call = nullptr;
    }
};

class ini_save : public testing::scratch_folder {};

mode_t mode_of(const char* path) {
    struct stat info {};
    ::lstat(path, &info);
    return info.st_mode;
}

ino_t inode_of(const char* path) {
    struct stat info {};
    ::stat(path, &info);
    return info.st_ino;
}

TEST_F(ini_save, fault_at_any_step_leaves_the_old_file) {
    const std::string old_bytes = "[KORVAL]\r\nBBS_NAME = Old Board\r\nNUMBER_ITEMS = 1\r\n";
    const std::string new_text =
        "[KORVAL]\nBBS_NAME = New Board\nNUMBER_ITEMS = 2\nITEM_1_DESC = DOS\n";
    for (int error : {ENOSPC, EIO}) {
        std::set<std::string> struck;
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 100) << "the save never finished";
            write_bytes("KORVAL.INI", old_bytes);
            ::chmod("KORVAL.INI", 0640);
            document doc(new_text);
            std::strcpy(doc.info.fname, "KORVAL.INI");
            int result;
            {
                fault_at fault(n, error);
                result = write_ini_file(&doc.info);
            }
            EXPECT_EQ(folder_listing(), "KORVAL.INI") << "fault at call " << n;
            EXPECT_EQ(mode_of("KORVAL.INI") & 07777, 0640u) << "fault at call " << n;
            EXPECT_EQ(doc.text(), new_text);
            if (struck_call == nullptr) {  // this save ran to its end
                EXPECT_EQ(result, 1);
                EXPECT_EQ(read_bytes("KORVAL.INI"), dos(new_text));
                break;
            }
            struck.insert(struck_call);
            EXPECT_EQ(read_bytes("KORVAL.INI"), result == 1 ? dos(new_text) : old_bytes)
                << "fault in " << struck_call << " at call " << n;
        }
        // The new file is unnamed (O_TMPFILE) and locked until it is linked
        // just before the rename, so no named one is made where that is
        // offered; the folder is read for the temporaries a kill left.
        EXPECT_EQ(struck,
                  (std::set<std::string>{"openat", "fstat", "names_in", "flock", "fchown", "fchmod",
                                         "write", "fsync", "linkat", "renameat", "close"}));
    }
}

TEST_F(ini_save, one_shot_write_survives_a_failed_save) {
    const std::string old_bytes = "[KORVAL]\r\nBBS_NAME = Old\r\n";
    write_bytes("KORVAL.INI", old_bytes);
    int result;
    {
        // The save's first write (the load writes nothing).
        fault_at fault(1, ENOSPC, "write");
        result = put_ini_value("KORVAL.INI", "KORVAL", "BBS_NAME", "New");
        EXPECT_STREQ(struck_call, "write");
    }
    EXPECT_EQ(result, 1);  // a failed save is not reported
    EXPECT_EQ(read_bytes("KORVAL.INI"), old_bytes);
    EXPECT_EQ(folder_listing(), "KORVAL.INI");
}

TEST_F(ini_save, replaced_file_keeps_permissions_and_links) {
    write_bytes("KORVAL.INI", "[KORVAL]\r\nK = 1\r\n");
    ::chmod("KORVAL.INI", 0604);
    ino_t before = inode_of("KORVAL.INI");
    EXPECT_EQ(put_ini_value("KORVAL.INI", "KORVAL", "K", "2"), 1);
    EXPECT_EQ(read_bytes("KORVAL.INI"), "[KORVAL]\r\nK = 2\r\n");
    EXPECT_EQ(mode_of("KORVAL.INI") & 07777, 0604u);
    EXPECT_NE(inode_of("KORVAL.INI"), before);  // a new file took the old one's place

    ASSERT_EQ(::mkdir("real", 0755), 0);
    write_bytes("real/board.ini", "[KORVAL]\r\nK = 1\r\n");
    ASSERT_EQ(::symlink("real/board.ini", "LINK.INI"), 0);
    EXPECT_EQ(put_ini_value("LINK.INI", "KORVAL", "K", "3"), 1);
    EXPECT_TRUE(S_ISLNK(mode_of("LINK.INI")));
    EXPECT_EQ(read_bytes("real/board.ini"), "[KORVAL]\r\nK = 3\r\n");
    EXPECT_EQ(folder_listing(), "KORVAL.INI LINK.INI real");
}

TEST_F(ini_save, folder_without_room_for_a_new_file_is_written_in_place) {
    write_bytes("KORVAL.INI", "[KORVAL]\r\nK = 1\r\n");
    ino_t before = inode_of("KORVAL.INI");
    document doc("[KORVAL]\nK = 2\n");
    std::strcpy(doc.info.fname, "KORVAL.INI");
    {
        // The folder's, the file's (looked at, then to write) and the
        // folder's again (read), then the new file's open.
        fault_at fault(5, EACCES, "openat");
        EXPECT_EQ(write_ini_file(&doc.info), 1);
        EXPECT_STREQ(struck_call, "openat");
    }
    EXPECT_EQ(read_bytes("KORVAL.INI"), "[KORVAL]\r\nK = 2\r\n");
    EXPECT_EQ(inode_of("KORVAL.INI"), before);
}

// Refusals that leave a way to save: in place where no new file can take
// the old one's place, a named temporary file where no unnamed one can be
// made or linked.
TEST_F(ini_save, refused_replacement_falls_back) {
    struct refusal {
        const char* call;
        int nth;  // of the save's calls of that name
        int error;
        bool in_place;
    };
    const refusal refusals[] = {
        // The save's opens: the folder, the file (looked at, then to
        // write), the folder to read, the new file.
        {"openat", 5, EACCES, true},        // the folder takes no new file
        {"openat", 5, EROFS, true},         // nor does a read-only file system
        {"fchown", 1, EPERM, true},         // the owner cannot be kept
        {"linkat", 1, ENAMETOOLONG, true},  // no room for a temporary name
        {"renameat", 1, EPERM, true},       // a sticky folder
        {"renameat", 1, EBUSY, true},       // a file mounted on its own (bind mount)
        {"renameat", 1, EXDEV, true},       // on another mount than its folder
        {"openat", 5, EOPNOTSUPP, false},   // no unnamed files here: a named one
        {"linkat", 1, ENOENT, false},       // no /proc to link them from
    };
    for (const refusal& r : refusals) {
        write_bytes("KORVAL.INI", "[KORVAL]\r\nK = an old value\r\n");
        ::chmod("KORVAL.INI", 0640);
        ino_t before = inode_of("KORVAL.INI");
        document doc("[KORVAL]\nK = 2\n");
        std::strcpy(doc.info.fname, "KORVAL.INI");
        std::string what = std::string(r.call) + " " + std::strerror(r.error);
        {
            fault_at fault(r.nth, r.error, r.call);
            EXPECT_EQ(write_ini_file(&doc.info), 1) << what;
            EXPECT_STREQ(struck_call, r.call) << what;
        }
        EXPECT_EQ(read_bytes("KORVAL.INI"), "[KORVAL]\r\nK = 2\r\n") << what;
        EXPECT_EQ(inode_of("KORVAL.INI") == before, r.in_place) << what;
        EXPECT_EQ(mode_of("KORVAL.INI") & 07777, 0640u) << what;
        EXPECT_EQ(folder_listing(), "KORVAL.INI") << what;
    }
}

TEST_F(ini_save, file_removed_since_loading_is_written_anew) {
    document doc("[KORVAL]\nK = 2\n");
    std::strcpy(doc.info.fname, "KORVAL.INI");
    EXPECT_EQ(write_ini_file(&doc.info), 1);
    EXPECT_EQ(read_bytes("KORVAL.INI"), "[KORVAL]\r\nK = 2\r\n");
}

// Devices and fifos are neither loaded nor written, and never replaced by a
// file.
TEST_F(ini_save, special_files_are_never_replaced) {
    ASSERT_EQ(::mkfifo("PIPE.INI", 0644), 0);
    ini_inforec info;
    EXPECT_EQ(open_ini_file("PIPE.INI", &info), nullptr);  // does not wait for a writer
    EXPECT_STREQ(last_ini_failure().what, "is not a regular file");
    document doc("[KORVAL]\nK = 2\n");
    std::strcpy(doc.info.fname, "PIPE.INI");
    EXPECT_EQ(write_ini_file(&doc.info), 0);  // no reader
    EXPECT_TRUE(S_ISFIFO(mode_of("PIPE.INI")));

    if (::mknod("FULL.INI", S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "making a full device needs root";
    }
    std::strcpy(doc.info.fname, "FULL.INI");
    EXPECT_EQ(write_ini_file(&doc.info), 0);
    EXPECT_EQ(put_ini_value("FULL.INI", "KORVAL", "K", "v"), -1);
    EXPECT_STREQ(last_ini_failure().what, "is not a regular file");
    EXPECT_TRUE(S_ISCHR(mode_of("FULL.INI")));
    EXPECT_EQ(folder_listing(), "FULL.INI PIPE.INI");
}

// A file the process may not read (as any user, root included) is never
// emptied.
TEST_F(ini_save, file_that_cannot_be_opened_is_never_emptied) {
    write_bytes("KORVAL.INI", "[KORVAL]\r\nK = 1\r\n");
    ini_file_ops denied = system_file_ops();
    denied.openat = [](int, const char*, int, mode_t) -> int {
        errno = EACCES;
        return -1;
    };
    const ini_file_ops* previous = set_ini_file_ops(&denied);
    char value[71] = "dflt";
    EXPECT_EQ(get_ini_value("KORVAL.INI", "KORVAL", "K", value, 70), -1);
    EXPECT_EQ(put_ini_value("KORVAL.INI", "KORVAL", "K", "v"), -1);
    set_ini_file_ops(previous);
    EXPECT_EQ(startup, 0);
    EXPECT_EQ(read_bytes("KORVAL.INI"), "[KORVAL]\r\nK = 1\r\n");
}

}  // namespace
}  // namespace korval
