// Walking a path by descriptors, following only the symlinks that may be
// followed, as systemd's chase() does: every name is opened relative to the
// folder before it, so that nobody can swap a folder of the path between
// the check of a link and the use of what it leads to.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <deque>
#include <string>

#include "ini/failure_texts.h"
#include "platform/posix/file_parts.h"

namespace korval::file_platform {

namespace {

constexpr int most_links_followed = 40;  // as the kernel: ELOOP past 40 links
constexpr uid_t anybody = static_cast<uid_t>(-1);
// A name opened to look at it: a folder to go on from, or the link itself.
constexpr int look_only = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// Who a followed link lets write through it.
enum class link_rule {
    refused,  // anybody else's link
    // The caller's own, or root's, whom every user trusts already: it leads
    // wherever the caller may write.
    trusted,
    // The folder's owner's: it may lead only to a file of that owner, so
    // that nobody steers root's writes to root's or a third user's file
    // (the kernel's protected-symlinks rule covers sticky folders only;
    // systemd refuses the same "unsafe transition").
    folder_owners,
};

struct walk {
    descriptor folder;                // the folder the next name stands in
    std::deque<std::string> pending;  // the names still to walk
    uid_t owner_required = anybody;   // of what a folder owner's link leads to
    int links = 0;
    bool folders_tried_at_once = false;  // since the last link
};

// Puts the names of `path` in front of those still to walk ("" and "."
// dropped; ".." is the parent of the folder reached, as the kernel has it).
void walk_first(walk& w, const std::string& path) {
    std::deque<std::string> names;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string name = path.substr(start, slash - start);
        if (!name.empty() && name != ".") names.push_back(name);
        start = slash + 1;
    }
    w.pending.insert(w.pending.begin(), names.begin(), names.end());
    w.folders_tried_at_once = false;
}

outcome start_at(walk& w, const std::string& path) {
    const char* first = !path.empty() && path[0] == '/' ? "/" : ".";
    w.folder.reset(ini_ops().openat(AT_FDCWD, first, O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    if (!w.folder.open()) return failed(failure_text::cannot_be_read, errno);
    walk_first(w, path);
    return outcome{};
}

link_rule rule_for(const walk& w, const struct stat& link) {
    if (link.st_uid == ::geteuid() || link.st_uid == 0) return link_rule::trusted;
    struct stat folder;
    if (ini_ops().fstat(w.folder.fd(), &folder) == 0 && link.st_uid == folder.st_uid)
        return link_rule::folder_owners;
    return link_rule::refused;
}

// Judges the link open (O_PATH) as `link_fd`, described by `link`, that
// stands in the walk's folder, and when it may be followed puts its target
// in front of the names still to walk.
outcome follow(walk& w, int link_fd, const struct stat& link) {
    if (w.owner_required != anybody && link.st_uid != w.owner_required)
        return failed(failure_text::is_a_symlink_to_a_file_of_another_user, EACCES);
    if (w.links++ == most_links_followed) return failed(failure_text::is_a_symlink_loop, ELOOP);
    link_rule rule = rule_for(w, link);
    if (rule == link_rule::refused)
        return failed(failure_text::is_a_symlink_of_another_user, EACCES);
    w.owner_required = rule == link_rule::folder_owners ? link.st_uid : anybody;
    char target[PATH_MAX];
    ssize_t length = ini_ops().readlinkat(link_fd, "", target, sizeof target);
    if (length < 0) return failed(failure_text::cannot_be_read, errno);
    if (length == 0 || static_cast<std::size_t>(length) == sizeof target)
        return failed(failure_text::cannot_be_read, length == 0 ? ENOENT : ENAMETOOLONG);
    std::string read(target, static_cast<std::size_t>(length));
    if (read[0] == '/') return start_at(w, read);
    walk_first(w, read);
    return outcome{};
}

// What a name turned out to be when looked at.
enum class seen_as { link_followed, folder, other };

// Looks at `name` in the walk's folder without following it: a link is
// judged and followed, a folder becomes the walk's folder.
outcome look_at(walk& w, const std::string& name, seen_as& seen) {
    const ini_file_ops& ops = ini_ops();
    descriptor looked(ops.openat(w.folder.fd(), name.c_str(), look_only, 0));
    struct stat info;
    if (!looked.open() || ops.fstat(looked.fd(), &info) != 0)
        return failed(failure_text::cannot_be_read, errno);
    seen = S_ISLNK(info.st_mode)   ? seen_as::link_followed
           : S_ISDIR(info.st_mode) ? seen_as::folder
                                   : seen_as::other;
    if (seen == seen_as::link_followed) return follow(w, looked.fd(), info);
    if (seen == seen_as::folder) w.folder = std::move(looked);
    return outcome{};
}

// The kernel walks folders that hold no link in one call (openat2 with
// RESOLVE_NO_SYMLINKS); where it has no openat2, or a link stands among
// them, they are walked one by one.
bool openat2_missing = false;

void walk_folders_at_once(walk& w) {
    if (w.folders_tried_at_once || openat2_missing || w.pending.size() < 2) return;
    w.folders_tried_at_once = true;
    std::string folders;
    for (std::size_t i = 0; i + 1 < w.pending.size(); ++i) folders += (i ? "/" : "") + w.pending[i];
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = ini_ops().openat2(w.folder.fd(), folders.c_str(), &how);
    if (fd < 0) {
        // ENOSYS: an older kernel; EPERM: a filter that forbids the call.
        if (errno == ENOSYS || errno == EPERM || errno == E2BIG || errno == EINVAL)
            openat2_missing = true;
        return;
    }
    w.folder.reset(fd);
    w.pending.erase(w.pending.begin(), w.pending.end() - 1);
}

// Walks the folders of the path, following links, until one name is left:
// the file's, in `w.folder`, which is closed when a folder of the path does
// not exist.
outcome walk_folders(walk& w) {
    while (w.pending.size() > 1 || (w.pending.size() == 1 && w.pending.front() == "..")) {
        walk_folders_at_once(w);
        if (w.pending.size() == 1 && w.pending.front() != "..") break;
        std::string name = w.pending.front();
        w.pending.pop_front();
        seen_as seen;
        outcome result = look_at(w, name, seen);
        if (!result.ok() && result.error == ENOENT && w.owner_required == anybody) {
            // No such folder: no file of that name either, and none can
            // be made there.
            w.folder.reset(-1);
            w.pending.erase(w.pending.begin(), w.pending.end() - 1);
            return outcome{};
        }
        if (!result.ok()) return result;
        if (seen == seen_as::other) return failed(failure_text::cannot_be_read, ENOTDIR);
    }
    if (w.pending.empty()) return failed(failure_text::is_not_a_regular_file, EISDIR);
    return outcome{};
}

outcome walk_from(const char* path, walk& w) {
    if (path[0] == '\0') return failed(failure_text::cannot_be_read, ENOENT);
    return start_at(w, path);
}

// The name at the end of the walk, looked at before it is opened: a link is
// followed, anything but a regular file of the owner a link requires is
// refused without ever being opened (a device may act on an open), and the
// file is then opened by its name in the same folder and must be the very
// file looked at.  `again` is set when something else took the name
// meanwhile: the name is looked at once more.
outcome open_last(walk& w, const std::string& name, int access, open_texts texts, walked& to,
                  bool& again) {
    const ini_file_ops& ops = ini_ops();
    again = false;
    descriptor looked(ops.openat(w.folder.fd(), name.c_str(), look_only, 0));
    struct stat seen;
    if (!looked.open() && errno != ENOENT) return open_failure(errno, texts);
    if (looked.open() && ops.fstat(looked.fd(), &seen) != 0)
        return failed(failure_text::cannot_be_read, errno);
    if (looked.open() && S_ISLNK(seen.st_mode)) {
        again = true;
        return follow(w, looked.fd(), seen);
    }
    if (w.owner_required != anybody && (!looked.open() || seen.st_uid != w.owner_required))
        return failed(failure_text::is_a_symlink_to_a_file_of_another_user, EACCES);
    if (looked.open()) {
        if (!S_ISREG(seen.st_mode)) return not_a_regular_file(seen.st_mode);
        to.file.reset(ops.openat(w.folder.fd(), name.c_str(), access | plain_open, 0));
        if (!to.file.open() && errno != ENOENT && errno != ELOOP) return open_failure(errno, texts);
        if (to.file.open() && ops.fstat(to.file.fd(), &to.info) != 0)
            return failed(failure_text::cannot_be_read, errno);
        if (!to.file.open() || !same_file(to.info, seen)) {
            to.file.reset(-1);
            again = true;
            if (w.links++ == most_links_followed)
                return failed(failure_text::is_a_symlink_loop, ELOOP);
            w.pending.push_front(name);
            return outcome{};
        }
    }
    to.folder = std::move(w.folder);
    to.name = name;
    return outcome{};
}

}  // namespace

outcome walk_to_file(const char* path, int access, open_texts texts, walked& to) {
    walk w;
    outcome result = walk_from(path, w);
    for (bool again = true; result.ok() && again;) {
        result = walk_folders(w);
        if (!result.ok()) return result;
        std::string name = w.pending.front();
        w.pending.pop_front();
        if (!w.folder.open()) {  // the folder is missing, and so is the file
            to.name = name;
            return outcome{};
        }
        result = open_last(w, name, access, texts, to, again);
    }
    return result;
}

outcome walk_to_folder(const char* path, walked& to) {
    walk w;
    outcome result = walk_from(path, w);
    if (result.ok()) result = walk_folders(w);
    if (result.ok() && !w.folder.open()) result = failed(failure_text::cannot_be_read, ENOENT);
    if (!result.ok()) return result;
    to.folder = std::move(w.folder);
    to.name = w.pending.front();
    return outcome{};
}

}  // namespace korval::file_platform
