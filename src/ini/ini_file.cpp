// Loading, saving and growing INI documents: DOS text in and out, the size
// rules and the failure record, over the platform's whole-file operations.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "ini/failure_texts.h"
#include "ini/file_platform.h"
#include "ini/ini.h"
#include "ini/text.h"

namespace korval {

// --- Failures ---------------------------------------------------------------

namespace {
ini_failure failure_seen = {};
}

const ini_failure& last_ini_failure() {
    return failure_seen;
}

void clear_ini_failure() {
    failure_seen = {};
}

void record_ini_failure(const char* fname, const char* what, int error) {
    failure_seen.what = what;
    failure_seen.error = error;
    std::snprintf(failure_seen.fname, sizeof failure_seen.fname, "%s", fname ? fname : "");
}

// --- Memory -------------------------------------------------------------------

char* malloca(unsigned long nbytes) {
    if (nbytes == ULONG_MAX) return nullptr;
    return static_cast<char*>(std::malloc(nbytes + 1));
}

void free_ini_info(ini_inforec* ini_info) {
    if (ini_info->ini != nullptr) std::free(ini_info->ini);
    if (ini_info->tail != nullptr) std::free(ini_info->tail);
}

char* increase_ini_allocation(ini_inforec* ini_info) {
    long new_size = ini_info->allocated + ini_slack;
    if (new_size > ini_max_allocation) return nullptr;
    auto* grown =
        static_cast<char*>(std::realloc(ini_info->ini, static_cast<std::size_t>(new_size)));
    if (grown == nullptr) return nullptr;
    ini_info->ini = grown;
    ini_info->allocated = new_size;
    return grown;
}

// --- Loading --------------------------------------------------------------------

long filesize(std::FILE* stream) {
    long here = std::ftell(stream);
    if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(stream);
    std::fseek(stream, here, SEEK_SET);
    return end;
}

namespace {

constexpr char ctrl_z = '\x1a';

// DOS text reading, in place: drops every CR.  Returns the number of
// characters kept.
long to_memory_text(char* text, std::size_t length) {
    char* cr = static_cast<char*>(std::memchr(text, '\r', length));
    if (cr == nullptr) return static_cast<long>(length);
    // Every run of characters between two CRs moves down over the CRs so far.
    char* kept = cr;
    const char* end = text + length;
    for (const char* run = cr + 1; run < end;) {
        const void* next = std::memchr(run, '\r', static_cast<std::size_t>(end - run));
        const char* run_end = next ? static_cast<const char*>(next) : end;
        std::memmove(kept, run, static_cast<std::size_t>(run_end - run));
        kept += run_end - run;
        run = run_end + 1;
    }
    return static_cast<long>(kept - text);
}

// Sets the record's name.  False, recording why, when it does not fit.
bool name_document(const char* fname, ini_inforec* ini_info) {
    std::memset(ini_info, 0, sizeof *ini_info);
    if (fname == nullptr || std::strlen(fname) > static_cast<std::size_t>(ini_name_length)) {
        record_ini_failure(fname, failure_text::has_too_long_a_name, ENAMETOOLONG);
        return false;
    }
    std::strcpy(ini_info->fname, fname);
    return true;
}

// True when the bytes from `from` to `end` hold anything but blanks.
bool holds_more_than_blanks(const char* from, const char* end) {
    return std::any_of(from, end, [](char c) { return !ini_text::is_blank(c); });
}

// Where the text of the file's bytes ends: at the first Ctrl-Z.  The bytes
// from a Ctrl-Z that more than blanks follow become the record's tail.
// Returns the text's length, or -1 when memory for the tail runs out.
long split_off_tail(const char* bytes, std::size_t length, ini_inforec* ini_info) {
    const char* end = bytes + length;
    const char* stop = std::find(bytes, end, ctrl_z);
    if (stop == end || !holds_more_than_blanks(stop + 1, end)) return stop - bytes;
    ini_info->tail_size = end - stop;
    ini_info->tail = static_cast<char*>(std::malloc(static_cast<std::size_t>(end - stop)));
    if (ini_info->tail == nullptr) return -1;
    std::memcpy(ini_info->tail, stop, static_cast<std::size_t>(end - stop));
    return stop - bytes;
}

// Makes the file's bytes the document's text, with room to grow, and its
// tail.  Returns the buffer, or null when the bytes are too many or memory
// runs out (the record then holds nothing).
char* take_text(const char* bytes, std::size_t length, ini_inforec* ini_info) {
    if (static_cast<long>(length) >= ini_max_file_size) {
        record_ini_failure(ini_info->fname, failure_text::is_too_large, EFBIG);
        return nullptr;
    }
    long text_length = split_off_tail(bytes, length, ini_info);
    char* text =
        text_length < 0 ? nullptr : malloca(static_cast<unsigned long>(text_length + ini_slack));
    if (text == nullptr) {
        std::free(ini_info->tail);
        ini_info->tail = nullptr;
        ini_info->tail_size = 0;
        record_ini_failure(ini_info->fname, failure_text::cannot_be_loaded, ENOMEM);
        return nullptr;
    }
    length = static_cast<std::size_t>(text_length);
    std::memcpy(text, bytes, length);
    long kept = to_memory_text(text, length);
    text[kept] = '\0';
    ini_info->ini = text;
    ini_info->fsize = kept;
    ini_info->allocated = kept + ini_slack;
    ini_info->encoding = text::decide_encoding(text, static_cast<std::size_t>(kept));
    return text;
}

// Loads the file into a new buffer with room to grow, its bytes as read
// left in `bytes`.  Returns the buffer, or null when the file cannot be
// read, is too large or memory runs out.
char* load_text(const file_platform::file_ops& files, ini_inforec* ini_info, std::string& bytes) {
    bool created = false;
    file_platform::outcome loaded = files.load_file(
        ini_info->fname, static_cast<std::size_t>(ini_max_file_size), bytes, created);
    if (created) startup = 1;
    if (!loaded.ok()) {
        record_ini_failure(ini_info->fname, loaded.what, loaded.error);
        return nullptr;
    }
    return take_text(bytes.data(), bytes.size(), ini_info);
}

// open_ini_file through `files`, keeping the file's bytes as read in
// `bytes`.
char* load_document(const file_platform::file_ops& files, const char* fname, ini_inforec* ini_info,
                    std::string& bytes) {
    if (!name_document(fname, ini_info)) return nullptr;
    return load_text(files, ini_info, bytes);
}

}  // namespace

char* open_ini_file(const char* fname, ini_inforec* ini_info) {
    std::string bytes;
    return load_document(file_platform::platform_files(), fname, ini_info, bytes);
}

char* open_ini_text(const char* fname, const char* bytes, std::size_t length,
                    ini_inforec* ini_info) {
    if (!name_document(fname, ini_info)) return nullptr;
    return take_text(bytes, length, ini_info);
}

// --- Saving -----------------------------------------------------------------------

// DOS text writing: every LF goes out as CR LF; the tail follows as it was.
std::string ini_disk_bytes(const ini_inforec* ini_info) {
    const char* text = ini_info->ini;
    std::string disk;
    disk.reserve(static_cast<std::size_t>(ini_info->fsize * 2 + ini_info->tail_size));
    for (long i = 0; i < ini_info->fsize; ++i) {
        if (text[i] == '\n') disk += '\r';
        disk += text[i];
    }
    if (ini_info->tail != nullptr)
        disk.append(ini_info->tail, static_cast<std::size_t>(ini_info->tail_size));
    return disk;
}

namespace {

// Saves the disk bytes of a document as the file `fname`.  Returns 1, or 0
// with the failure recorded.
int save_bytes(const file_platform::file_ops& files, const char* fname, const std::string& bytes) {
    // A file the next load would refuse is not saved: the old one still loads.
    if (static_cast<long>(bytes.size()) >= ini_max_file_size) {
        record_ini_failure(fname, failure_text::would_be_too_large, EFBIG);
        return 0;
    }
    file_platform::outcome saved = files.save_file(fname, bytes);
    if (saved.ok()) return 1;
    record_ini_failure(fname, saved.what, saved.error);
    return 0;
}

}  // namespace

int write_ini_file(ini_inforec* ini_info) {
    return save_bytes(file_platform::platform_files(), ini_info->fname, ini_disk_bytes(ini_info));
}

// --- One document for a run of calls -------------------------------------------------

ini_document::ini_document(const char* fname, const file_platform::file_ops& files)
    : files_(files) {
    load_document(files_, fname, &info_, disk_bytes_);
}

ini_document::~ini_document() {
    free_ini_info(&info_);
}

int ini_document::save() {
    if (!loaded()) return 0;
    if (!info_.changes_made) return 1;
    std::string bytes = ini_disk_bytes(&info_);
    if (bytes == disk_bytes_) return 1;
    if (!save_bytes(files_, info_.fname, bytes)) return 0;
    disk_bytes_ = std::move(bytes);
    return 1;
}

}  // namespace korval
