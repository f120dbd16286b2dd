// Following KORVAL.INI through the symlinks that may be followed.
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/posix/file_parts.h"

namespace korval::file_platform {

namespace {

constexpr int most_links_followed = 40;  // as the kernel: ELOOP past 40 links

// A link is followed when it belongs to the caller or to the owner of the
// folder it stands in, as the kernel's protected-symlinks rule has it for
// sticky folders: nobody else can steer root's writes through a link.
bool may_follow(const std::string& link_path, const struct stat& link) {
    if (link.st_uid == ::geteuid()) return true;
    struct stat folder;
    return ini_ops().stat(folder_or_here(link_path).c_str(), &folder) == 0 &&
           link.st_uid == folder.st_uid;
}

// The link's target, relative to the link's own folder.
bool read_link(const std::string& link_path, std::string& target) {
    char buffer[PATH_MAX];
    ssize_t length = ini_ops().readlink(link_path.c_str(), buffer, sizeof buffer);
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) == sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::string read(buffer, static_cast<std::size_t>(length));
    target = read[0] == '/' ? read : folder_part(link_path) + read;
    return true;
}

}  // namespace

// Follows `name` through the symlinks that may be followed to the path of
// what they lead to: a file, something else that is no link, or nothing yet
// (a dangling link).  Each link is read relative to its own folder, so no
// folder above needs to be searchable.
outcome resolve(const char* name, std::string& path) {
    path = name;
    for (int links = 0;; ++links) {
        struct stat info;
        if (ini_ops().lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) return outcome{};
            return failed("cannot be read", errno);
        }
        if (!S_ISLNK(info.st_mode)) return outcome{};
        if (links == most_links_followed) return failed("is a symlink loop", ELOOP);
        if (!may_follow(path, info)) return failed("is a symlink of another user", EACCES);
        if (!read_link(path, path)) return failed("cannot be read", errno);
    }
}

}  // namespace korval::file_platform
