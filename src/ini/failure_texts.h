// What can be wrong with a file, in the words of the one line that says so
// ("korval: KORVAL.INI: <what> (<reason>)"): the whole set of texts that the
// file layers' outcomes, the store's failure record and the start-up's
// messages use.  A failure is told only in these words.
#pragma once

namespace korval::failure_text {

inline constexpr const char* cannot_be_read = "cannot be read";
inline constexpr const char* cannot_be_created = "cannot be created";
inline constexpr const char* cannot_be_loaded = "cannot be loaded";  // out of memory
inline constexpr const char* cannot_be_measured = "cannot be measured";
inline constexpr const char* cannot_be_saved = "cannot be saved";
inline constexpr const char* cannot_be_written = "cannot be written";
inline constexpr const char* cannot_be_used = "cannot be used";  // no failure was recorded
inline constexpr const char* has_too_long_a_name = "has too long a name";
inline constexpr const char* is_not_a_regular_file = "is not a regular file";
inline constexpr const char* is_a_symlink_loop = "is a symlink loop";
inline constexpr const char* is_a_symlink_of_another_user = "is a symlink of another user";
inline constexpr const char* is_a_symlink_to_a_file_of_another_user =
    "is a symlink to a file of another user";
inline constexpr const char* is_too_large = "is too large";
inline constexpr const char* would_be_too_large = "would be too large";

}  // namespace korval::failure_text
