// The INI store: an in-memory editor of small INI text files.
//
// A run of calls on one file works on one document (ini_document): the file
// is loaded once, every read and write is made on the document in memory,
// and the file is saved once at the end, only when a write changed its
// bytes.  A one-shot operation (get_ini_value, put_ini_value,
// get_ini_number, put_ini_number, get_ini_boolean) is such a run of one
// call.
//
// The text format, as read and written:
// - On disk, DOS text: lines end in CR LF.  Loading drops every CR and ends
//   the text at the first Ctrl-Z (26); saving writes every LF as CR LF.  In
//   memory the text holds LF line ends only.
// - What follows a Ctrl-Z is never read.  When it holds more than blanks,
//   the bytes from the Ctrl-Z to the end are the document's tail: every save
//   writes them back after the text, byte for byte.  A Ctrl-Z followed by
//   blanks only is dropped by a save.
// - A line is taken 255 characters at a time (the rest of a longer line is
//   the next line), cut at its first ";" (comment) and stripped of blanks
//   (space, tab, LF, VT, FF, CR) at both ends.
// - "[name]" opens a section; text after the "]" is ignored, blanks inside the
//   brackets belong to the name.  Any other line is a key line "key = value"
//   (no "=": empty value).  Names and keys compare without regard to the case
//   of A-Z; the first matching section header and the first matching key in
//   it are the ones used.
// - Written pieces: "\n[%s]\n" for a new section, "%s = %s\n" (or
//   "%s = %ld\n") for a key line of at most 255 characters.
// - A UTF-8 byte order mark at the very start of the file is kept byte for
//   byte but is not part of the first line.
// - The store keeps bytes, and its limits count bytes.  A load decides the
//   text's encoding once (text::decide_encoding); in UTF-8 text every limit
//   (a line's 255, a part's 127, a value's max_value) cuts at a character
//   boundary, never inside a character.  In code page 437 text every byte is
//   a character.
//
// All positions are character offsets from the start of the text buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ini/file_platform.h"
#include "text/encoding.h"

namespace korval {

// Set to 1 when a load finds no file and creates it (a first run).  The
// store never clears it; the start-up code reads it.
extern std::int16_t startup;

inline constexpr long ini_max_file_size = 60000;   // files of this size or more are refused
inline constexpr long ini_slack = 1500;            // room beyond the text at load, and growth step
inline constexpr long ini_max_allocation = 65535;  // the buffer never grows past this
inline constexpr int ini_line_length = 255;        // longest line a scan takes or a write produces
inline constexpr int ini_part_length = 127;        // longest key or value part of a line
inline constexpr int ini_name_length = 150;        // longest file name a document can hold

// One loaded document.  The record belongs to its caller; the buffer and the
// tail belong to the record (made by open_ini_file, the buffer moved by
// increase_ini_allocation, both released by free_ini_info).
// Invariants: fsize < allocated <= ini_max_allocation; ini[fsize] is NUL; the
// buffer holds at least `allocated` bytes.
struct ini_inforec {
    char* ini;                        // the text, NUL-terminated
    long fsize;                       // characters of text, the terminator not counted
    long allocated;                   // bytes the store may fill, terminator included
    char fname[ini_name_length + 1];  // the file's name, kept for saving
    std::int16_t changes_made;        // 0 after loading; 1 once a key line was added or replaced
    text::Encoding encoding;          // the text's, decided at loading; zero: code page 437
    char* tail;                       // the file's bytes from a Ctrl-Z on, for every save; or null
    long tail_size;                   // bytes of the tail
};

// Why the last failed load or save of the store failed, for the caller's
// one message.  `what` says what went wrong with the file ("cannot be read",
// "is not a regular file", "is too large", "cannot be created", "cannot be
// saved", ...: one of ini/failure_texts.h) and `error` is the errno that
// goes with it (0 when none).
// `fname` names the file.  A successful load or save does not clear it;
// clear_ini_failure does.  `what` is null when nothing failed since then.
struct ini_failure {
    const char* what;
    int error;
    char fname[ini_name_length + 1];
};

// The last failure recorded (what is null when there was none).
const ini_failure& last_ini_failure();
// Forgets the last failure.
void clear_ini_failure();
// Records a failure of `fname`; the store's file layer calls it where a load
// or a save fails.
void record_ini_failure(const char* fname, const char* what, int error);

// --- Documents -------------------------------------------------------------

// Loads `fname` into `ini_info` (every field is set; `encoding` is decided
// from the text as loaded).  A file that does not
// exist is created empty and `startup` is set to 1.  Returns the text buffer,
// or null when the name is longer than 150 characters, the file cannot be
// read or created, it is 60000 bytes or more on disk, or memory runs out; the
// record then holds no buffer and needs no release.  An existing file is
// never emptied or recreated by a load.
char* open_ini_file(const char* fname, ini_inforec* ini_info);

// Makes a document named `fname` of a file's `bytes` (`length` of them) as
// open_ini_file makes it of the file: every CR dropped, the text ended at the
// first Ctrl-Z (what follows kept as the tail), bytes of 60000 or more
// refused.  Touches no file and never sets `startup`.  Returns the text
// buffer, or null (the failure recorded, the record holding no buffer) as
// open_ini_file does.
char* open_ini_text(const char* fname, const char* bytes, std::size_t length,
                    ini_inforec* ini_info);

// The bytes a save of the document writes: the text with every LF as CR LF,
// then the tail.
std::string ini_disk_bytes(const ini_inforec* ini_info);

// Saves the whole text to ini_info->fname, every LF written as CR LF, and
// the tail after it.
// A regular file is replaced whole: the text goes to a new file beside it,
// which is flushed to disk and renamed over it (a symlink's target is the
// file replaced).  Something that is not a regular file is written in place.
// Returns 1 when the text was saved, 0 on any failure; after a failure the
// old file is as it was and no temporary file is left.  The document is
// never changed.
int write_ini_file(ini_inforec* ini_info);

// Releases the text buffer and the tail, if there are any.  Nothing else is
// changed.
void free_ini_info(ini_inforec* ini_info);

// Grows the buffer by 1500 bytes.  Returns the (possibly moved) buffer, or
// null when the new size would pass 65535 or memory runs out; the document
// then keeps its buffer and text as they were.
char* increase_ini_allocation(ini_inforec* ini_info);

// Returns the length in bytes of the open file `stream` (bytes on disk), or
// -1 when it cannot be measured (a pipe).  The file position is restored.
long filesize(std::FILE* stream);

// Returns a heap block of nbytes + 1 bytes (release with std::free), or null.
char* malloca(unsigned long nbytes);

// --- One document for a run of calls ---------------------------------------

// A run of reads and writes on one file, loaded once and saved once:
//
//     ini_document doc(ini_file);
//     if (!doc.loaded()) ...;              // last_ini_failure() says why
//     read_ini_string(doc.info(), ...);    // any reads and writes
//     set_ini_string(doc.info(), ...);
//     if (!doc.save()) ...;                // last_ini_failure() says why
//
// save() writes the file only when a write was made (changes_made) and the
// text as it would go to disk differs from the bytes loaded: a run that
// changed nothing makes no write, no rename and no sync, keeps the file's
// inode and times, and succeeds even on a file the caller may not write.
// The bytes saved are those a one-shot call per read or write would have
// left.  The document is released by the destructor, never saved by it.
class ini_document {
   public:
    // Loads `fname` as open_ini_file does (a missing file is created empty
    // and sets `startup`), through `files`, which the document's save uses
    // too and which must outlive the document.
    explicit ini_document(const char* fname,
                          const file_platform::file_ops& files = file_platform::platform_files());
    ~ini_document();
    ini_document(const ini_document&) = delete;
    ini_document& operator=(const ini_document&) = delete;

    // True when the file was loaded; otherwise info() holds no text and
    // must not be used, and save() fails.
    bool loaded() const { return info_.ini != nullptr; }

    // The loaded document, for the key operations below.
    ini_inforec* info() { return &info_; }

    // Saves the document when its bytes on disk would differ from those
    // loaded (or last saved) and a write was made.  Returns 1 when the file
    // holds the document (saved now, or nothing to save), 0 when the load or
    // the save failed: the failure is recorded, the file is as it was.
    int save();

   private:
    const file_platform::file_ops& files_;
    ini_inforec info_{};
    std::string disk_bytes_;  // the file's bytes as loaded, then as last saved
};

// --- Line scanners ----------------------------------------------------------

// Copies the line of `ini` that starts at *pos into `buff` (which holds
// max_len + 1 characters): at most max_len characters, up to the next LF or
// the end of the text, cut at its first ";".  Advances *pos past the line and
// its LF (after a cut at max_len, *pos stands on the rest of the line).  In
// UTF-8 text (`encoding`) the cut at max_len moves back to the start of a
// character it would split.
// Returns buff, or null (buff and *pos unchanged) when *pos is at the end.
char* get_ini_line(char* buff, int max_len, long* pos, const char* ini,
                   text::Encoding encoding = text::Encoding::cp437);

// Removes blanks (space, tab, LF, VT, FF, CR) from both ends of `string` in
// place and returns it.
char* strip_string(char* string);

// Splits the key line in `buff` into its key (to w1) and its value (to w2),
// each stripped and cut to 127 characters (at a character boundary in UTF-8
// text); w1 and w2 hold 128 characters.  `buff` is changed.
void break_up_ini(char* buff, char* w1, char* w2, text::Encoding encoding = text::Encoding::cp437);

// The lengths of the key part and the value part of the key line `buff`,
// blanks at both ends not counted, as break_up_ini splits it before it cuts
// each to 127 characters.  `buff` is not changed.
void measure_ini_parts(const char* buff, std::size_t* key_length, std::size_t* value_length);

// Returns the position of the line after the header of section `area` in
// `ini`, or the length of the text when there is none.  The search stops at
// a broken header (a "[" without "]"), whatever `area` is.  A result at the
// end of the text means the section is missing.  `area` must not be empty.
// Lines are taken as get_ini_line takes them in `encoding`.
long find_ini_area(const char* ini, const char* area,
                   text::Encoding encoding = text::Encoding::cp437);

// Where a read of key `indent` in section `area` (not empty) finds it: the
// position of the start of its line (the key's first line in the section),
// or -1 when the section or the key is missing and a read would add it.
// Lines are taken as get_ini_line takes them in `encoding`.
long find_ini_key(const char* ini, const char* area, const char* indent,
                  text::Encoding encoding = text::Encoding::cp437);

// --- String keys ------------------------------------------------------------
// `area` is the section's name without brackets (empty: no section, keys go
// at the end of the text); `indent` is the key.  `value` holds the default on
// entry to a read and the new value for a write.

// Reads the key into `value` (at most max_value bytes, cut at a character
// boundary in UTF-8 text; the buffer holds max_value + 1).  A key found with an empty value leaves
// `value` as it is. A missing key is written with the default.  Returns 1 when the key was found; 2
// when its section was missing and section and key were appended; 3 when the section was found but
// not the key (the default was inserted, if there was room); 0 when there was no room to append
// (nothing is marked changed).
int read_ini_string(ini_inforec* ini_info, const char* area, const char* indent, char* value,
                    int max_value);

// Replaces the key's first line in its section, or inserts it: at the end of
// the section when it is the last one of the text, else directly under the
// section's header; a missing section is appended.  Sets changes_made when a
// line was written.  A key line longer than 255 characters, or one that finds
// no room, is not written and the document is left as it was.
void set_ini_string(ini_inforec* ini_info, const char* area, const char* indent, const char* value);

// One-shot read_ini_string on the file `fname` (an ini_document of one
// call), saving it when a default was added.  Returns -1 (value unchanged)
// when the file cannot be loaded, else 1.
int get_ini_value(const char* fname, const char* area, const char* indent, char* value,
                  int max_value);

// One-shot set_ini_string on the file `fname` (an ini_document of one
// call); the file is saved unless its bytes stay as they were.  Returns -1
// when the file cannot be loaded, else 1 (a failed save is not reported).
int put_ini_value(const char* fname, const char* area, const char* indent, const char* value);

// --- Number and yes/no keys -------------------------------------------------

// Reads the key as a decimal number (leading blanks, optional sign, digits up
// to the first other character; no number at all reads as 0).  A missing key
// is written with `value` as the default.  Returns the number found, or the
// default when the key was missing.
long read_ini_number(ini_inforec* ini_info, const char* area, const char* indent, long value);

// set_ini_string with the value written as a signed decimal number.
void set_ini_number(ini_inforec* ini_info, const char* area, const char* indent, long value);

// One-shot read_ini_number.  Returns -1 when the file cannot be loaded, else
// the number found or the default, cut to its low 16 bits (as a signed value).
int get_ini_number(const char* fname, const char* area, const char* indent, int default_value);

// One-shot set_ini_number; the file is saved unless its bytes stay as they
// were.  Returns -1 when the file cannot be loaded, else 1.
int put_ini_number(const char* fname, const char* area, const char* indent, long value);

// Reads the key as yes/no text, `value` being the default text (cut to 50
// characters, and written as it is when the key is missing).  Returns 1 for
// "YES", "TRUE" or "1", 0 for "NO", "FALSE" or "0" (any letter case, nothing
// around them), -1 for anything else.
int read_ini_boolean(ini_inforec* ini_info, const char* area, const char* indent,
                     const char* value);

// One-shot read_ini_boolean; when the file cannot be loaded the default text
// decides.  Returns 1, 0 or -1 as read_ini_boolean.
int get_ini_boolean(const char* fname, const char* area, const char* indent, const char* value);

}  // namespace korval
