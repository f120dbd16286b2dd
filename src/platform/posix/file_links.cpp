// Following KORVAL.INI through the symlinks that may be followed.
#include <unistd.h>

#include <climits>
#include <string>

#include "ini/failure_texts.h"
#include "platform/posix/file_parts.h"

namespace korval::file_platform {

namespace {

constexpr int most_links_followed = 40;  // as the kernel: ELOOP past 40 links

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

link_rule rule_for(const std::string& link_path, const struct stat& link) {
    if (link.st_uid == ::geteuid() || link.st_uid == 0) return link_rule::trusted;
    struct stat folder;
    if (ini_ops().stat(folder_or_here(link_path).c_str(), &folder) == 0 &&
        link.st_uid == folder.st_uid)
        return link_rule::folder_owners;
    return link_rule::refused;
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
// (a dangling link of the caller's).  Each link is read relative to its own
// folder, so no folder above needs to be searchable.
outcome resolve(const char* name, std::string& path) {
    constexpr uid_t anybody = static_cast<uid_t>(-1);
    uid_t owner_required = anybody;  // of what a folder owner's link leads to
    path = name;
    for (int links = 0;; ++links) {
        struct stat info;
        bool exists = ini_ops().lstat(path.c_str(), &info) == 0;
        if (!exists && errno != ENOENT) return failed(failure_text::cannot_be_read, errno);
        if (owner_required != anybody && (!exists || info.st_uid != owner_required))
            return failed(failure_text::is_a_symlink_to_a_file_of_another_user, EACCES);
        if (!exists || !S_ISLNK(info.st_mode)) return outcome{};
        if (links == most_links_followed) return failed(failure_text::is_a_symlink_loop, ELOOP);
        link_rule rule = rule_for(path, info);
        if (rule == link_rule::refused)
            return failed(failure_text::is_a_symlink_of_another_user, EACCES);
        owner_required = rule == link_rule::folder_owners ? info.st_uid : anybody;
        if (!read_link(path, path)) return failed(failure_text::cannot_be_read, errno);
    }
}

}  // namespace korval::file_platform
