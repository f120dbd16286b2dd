// Loading files and the one-shot operations on them, byte for byte on disk.
#include <sys/stat.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "support.h"

namespace korval {
namespace {

using testing::dos;
using testing::read_bytes;
using testing::write_bytes;

// The tests name their files by bare relative paths and some compare the whole folder listing, so
// they count on the fixture to give each one an empty working folder. Several also expect startup
// to be 0 without setting it first.
class ini_file : public testing::scratch_folder {};

// Tells a rewritten file from an untouched one when the bytes are equal: a save puts a new file in
// place of the old, so the inode changes even if the contents do not.
ino_t inode_of(const char* path) {
    struct stat info {};
    ::stat(path, &info);
    return info.st_ino;
}

// The first run: a missing file is created and fills itself with every key
// read; a later write replaces its line in place.
TEST_F(ini_file, fresh_file_fills_itself) {
    // The buffer carries the default in and the value out. It is one byte larger than the 70
    // passed as the limit, which leaves room for the terminator.
    char name[71] = "YOUR NAME HERE";
    EXPECT_EQ(get_ini_value("KORVAL.INI", "KORVAL", "BBS_NAME", name, 70), 1);
    EXPECT_STREQ(name, "YOUR NAME HERE");
    EXPECT_EQ(startup, 1);
    // A new section is written as CR LF, heading, key line, so in an empty file the heading
    // follows a blank line. In a file whose last line is unended, that same CR LF ends the line
    // instead, as the cr_only_lines_join case below shows.
    EXPECT_EQ(read_bytes("KORVAL.INI"), "\r\n[KORVAL]\r\nBBS_NAME = YOUR NAME HERE\r\n");

    // Cleared by hand so that the next read shows that adding a key to a file that exists does not
    // set it again.
    startup = 0;
    char count[3] = "1";
    EXPECT_EQ(get_ini_value("KORVAL.INI", "KORVAL", "NUMBER_ITEMS", count, 2), 1);
    EXPECT_EQ(startup, 0);
    EXPECT_EQ(read_bytes("KORVAL.INI"),
              "\r\n[KORVAL]\r\nBBS_NAME = YOUR NAME HERE\r\nNUMBER_ITEMS = 1\r\n");

    EXPECT_EQ(put_ini_value("KORVAL.INI", "KORVAL", "BBS_NAME", "The Board"), 1);
    EXPECT_EQ(read_bytes("KORVAL.INI"),
              "\r\n[KORVAL]\r\nBBS_NAME = The Board\r\nNUMBER_ITEMS = 1\r\n");
    // No temporary or backup file stays behind after the saves.
    EXPECT_EQ(folder_listing(), "KORVAL.INI");
}

TEST_F(ini_file, read_of_a_present_key_leaves_the_file_alone) {
    const std::string bytes = "[KORVAL]\r\nBBS_NAME = The Board\r\n";
    write_bytes("KORVAL.INI", bytes);
    ino_t before = inode_of("KORVAL.INI");
    char name[71] = "dflt";
    // Keys match whatever their case, and the file keeps its own spelling of the key.
    EXPECT_EQ(get_ini_value("KORVAL.INI", "KORVAL", "bbs_name", name, 70), 1);
    EXPECT_STREQ(name, "The Board");
    // The key is there but its text is no number, so the result is 0. The default 5 would count
    // only if the key were missing.
    EXPECT_EQ(get_ini_number("KORVAL.INI", "KORVAL", "BBS_NAME", 5), 0);
    EXPECT_EQ(inode_of("KORVAL.INI"), before);  // a save would have replaced the file
    EXPECT_EQ(read_bytes("KORVAL.INI"), bytes);
    EXPECT_EQ(startup, 0);
}

// What a load makes of the bytes on disk, and what the next save writes.
TEST_F(ini_file, dos_text_on_disk) {
    const struct {
        const char* name;
        std::string disk;
        // Loading drops every CR, even one without an LF, and ends the text at the first Ctrl-Z. A
        // key behind the Ctrl-Z is therefore not found: in the tail_kept case K = 1 stands there,
        // and the put adds a new K line in front of the tail.
        std::string text;   // in memory
        // Saving writes each LF as CR LF and then appends the tail, Ctrl-Z included, without
        // converting it. A tail with nothing but white space after its Ctrl-Z is left out. Cases
        // with a NUL go through testing::bytes, because a plain literal turned into a string would
        // end at the NUL.
        std::string saved;  // after a put of K = 2 in KORVAL
    } cases[] = {
        {"crlf", "[KORVAL]\r\nK = 1\r\nX = 3\r\n", "[KORVAL]\nK = 1\nX = 3\n",
         "[KORVAL]\r\nK = 2\r\nX = 3\r\n"},
        {"lf_only", "[KORVAL]\nK = 1\n", "[KORVAL]\nK = 1\n", "[KORVAL]\r\nK = 2\r\n"},
        {"ctrl_z_ends_text_and_its_tail_is_kept", "[KORVAL]\r\nK = 1\r\n\x1a[JUNK]\r\n",
         "[KORVAL]\nK = 1\n", "[KORVAL]\r\nK = 2\r\n\x1a[JUNK]\r\n"},
        {"tail_kept_byte_for_byte_behind_an_added_key",
         testing::bytes("[KORVAL]\r\nX = 1\x1a\r\nK = 1\n\r\x1a\0\xFF \t"), "[KORVAL]\nX = 1",
         testing::bytes("[KORVAL]\r\nX = 1\r\nK = 2\r\n\x1a\r\nK = 1\n\r\x1a\0\xFF \t")},
        {"ctrl_z_and_blanks_only_are_dropped", "[KORVAL]\r\nK = 1\r\n\x1a\r\n \t\v\f",
         "[KORVAL]\nK = 1\n", "[KORVAL]\r\nK = 2\r\n"},
        {"ctrl_z_padding_is_kept", "[KORVAL]\r\nK = 1\r\n\x1a\x1a\x1a", "[KORVAL]\nK = 1\n",
         "[KORVAL]\r\nK = 2\r\n\x1a\x1a\x1a"},
        {"cr_only_lines_join", "A = 1\rB = 2\r", "A = 1B = 2",
         "A = 1B = 2\r\n[KORVAL]\r\nK = 2\r\n"},
        {"unended_last_line", "[KORVAL]\r\nX = 1", "[KORVAL]\nX = 1",
         "[KORVAL]\r\nX = 1\r\nK = 2\r\n"},
        {"byte_order_mark_kept", "\xEF\xBB\xBF[KORVAL]\r\nK = 1\r\n",
         "\xEF\xBB\xBF[KORVAL]\nK = 1\n", "\xEF\xBB\xBF[KORVAL]\r\nK = 2\r\n"},
        {"nul_and_high_bytes_kept", testing::bytes("[KORVAL]\r\nK = 1\r\n\xFF\0\x80\r\n"),
         testing::bytes("[KORVAL]\nK = 1\n\xFF\0\x80\n"),
         testing::bytes("[KORVAL]\r\nK = 2\r\n\xFF\0\x80\r\n")},
    };
    for (const auto& c : cases) {
        write_bytes("KORVAL.INI", c.disk);
        ini_inforec info;
        ASSERT_NE(open_ini_file("KORVAL.INI", &info), nullptr) << c.name;
        // Built from fsize and not as a C string, since the text may hold NUL bytes. fsize counts
        // the text in memory: the crlf case has 24 bytes on disk and 21 here, which makes
        // allocated 1521.
        EXPECT_EQ(std::string(info.ini, static_cast<std::size_t>(info.fsize)), c.text) << c.name;
        EXPECT_EQ(info.ini[info.fsize], '\0') << c.name;
        EXPECT_EQ(info.allocated, info.fsize + 1500) << c.name;
        // Dropping CRs or cutting off a tail during the load does not count as a change.
        EXPECT_EQ(info.changes_made, 0) << c.name;
        EXPECT_STREQ(info.fname, "KORVAL.INI") << c.name;
        free_ini_info(&info);

        // The one-shot call loads the file again by itself, so it starts from the bytes on disk
        // and not from the info freed above.
        EXPECT_EQ(put_ini_value("KORVAL.INI", "KORVAL", "K", "2"), 1) << c.name;
        EXPECT_EQ(read_bytes("KORVAL.INI"), c.saved) << c.name;
    }
    EXPECT_EQ(startup, 0);
}

TEST_F(ini_file, missing_file_is_created_empty) {
    ini_inforec info;
    ASSERT_NE(open_ini_file("KORVAL.INI", &info), nullptr);
    EXPECT_EQ(info.fsize, 0);
    EXPECT_EQ(info.allocated, 1500);
    EXPECT_STREQ(info.ini, "");
    // 0 is the answer for a section that is not in the text.
    EXPECT_EQ(find_ini_area(info.ini, "KORVAL"), 0);
    free_ini_info(&info);
    EXPECT_EQ(startup, 1);
    // Opening alone creates the file, with no bytes in it. Headings and keys arrive only with a
    // later read or write of a key.
    EXPECT_EQ(read_bytes("KORVAL.INI"), "");
}

// Sizes count bytes on disk, CR LF as two.
TEST_F(ini_file, size_limit) {
    // The heading and key line take 10 + 7 = 17 bytes on disk, hence the 17 taken off. In the last
    // case they are followed by 29991 line ends of two bytes each: 17 + 59982 = 59999, which still
    // loads, while 60000 does not. The 30000 bare line ends are refused although they would be
    // only 30000 bytes in memory.
    const struct {
        const char* name;
        std::string disk;
        bool loads;
    } cases[] = {
        {"59999", "[KORVAL]\r\nK = 1\r\n" + std::string(59999 - 17, 'x'), true},
        {"60000", "[KORVAL]\r\nK = 1\r\n" + std::string(60000 - 17, 'x'), false},
        {"60000_with_crlf", dos(std::string(30000, '\n')), false},
        {"59999_with_crlf", dos("[KORVAL]\nK = 1\n" + std::string(29991, '\n')), true},
    };
    for (const auto& c : cases) {
        write_bytes("KORVAL.INI", c.disk);
        char value[71] = "dflt";
        EXPECT_EQ(get_ini_value("KORVAL.INI", "KORVAL", "K", value, 70), c.loads ? 1 : -1)
            << c.name;
        EXPECT_EQ(put_ini_value("KORVAL.INI", "KORVAL", "K", "1"), c.loads ? 1 : -1) << c.name;
        // On a file that does not load the result is -1 and not the default 7. The default stands
        // in for a missing key, not for a failed load.
        EXPECT_EQ(get_ini_number("KORVAL.INI", "KORVAL", "K", 7), c.loads ? 1 : -1) << c.name;
        EXPECT_STREQ(value, c.loads ? "1" : "dflt") << c.name;
        EXPECT_TRUE(testing::same_text(read_bytes("KORVAL.INI"), c.disk))
            << c.name;  // K = 1 rewritten as it stood
    }
    EXPECT_EQ(startup, 0);
}

TEST_F(ini_file, file_that_cannot_be_read_is_never_emptied) {
    // A folder in the file's place.
    ASSERT_TRUE(std::filesystem::create_directory("KORVAL.INI"));
    char value[71] = "dflt";
    EXPECT_EQ(get_ini_value("KORVAL.INI", "KORVAL", "K", value, 70), -1);
    EXPECT_STREQ(value, "dflt");
    EXPECT_EQ(put_ini_value("KORVAL.INI", "KORVAL", "K", "v"), -1);
    EXPECT_EQ(get_ini_boolean("KORVAL.INI", "KORVAL", "K", "yes"), 1);  // the default decides
    // Something exists under the name, so this is a failed load and not a first run.
    EXPECT_EQ(startup, 0);
    std::filesystem::remove("KORVAL.INI");
}

TEST_F(ini_file, file_that_cannot_be_created) {
    ini_inforec info;
    EXPECT_EQ(open_ini_file("no-such-folder/KORVAL.INI", &info), nullptr);
    // Set although nothing could be created: it records that the file was missing, not that a new
    // one was made.
    EXPECT_EQ(startup, 1);
}

TEST_F(ini_file, name_length_limit) {
    // 146 + 4 = 150 characters is the longest name taken, and one more is refused. Common file
    // systems allow 255, so it is the library that sets this limit.
    const std::string longest = std::string(146, 'n') + ".INI";
    const std::string too_long = "n" + longest;
    ini_inforec info;
    ASSERT_NE(open_ini_file(longest.c_str(), &info), nullptr);
    EXPECT_EQ(info.fname, longest);
    free_ini_info(&info);

    EXPECT_EQ(open_ini_file(too_long.c_str(), &info), nullptr);
    EXPECT_EQ(put_ini_value(too_long.c_str(), "KORVAL", "K", "v"), -1);
    // The name that was too long left no file behind, not even one under a shortened name.
    EXPECT_EQ(folder_listing(), longest);
}

// A failed load says what failed, for the caller's message.
TEST_F(ini_file, failed_load_records_why) {
    const struct {
        const char* name;
        void (*make)();
        const char* what;
        int error;
    } cases[] = {
        {"folder", [] { std::filesystem::create_directory("KORVAL.INI"); }, "is not a regular file",
         EISDIR},
        {"too_large", [] { write_bytes("KORVAL.INI", std::string(60000, 'x')); }, "is too large",
         EFBIG},
        {"no_folder_to_create_in", [] {}, "cannot be created", ENOENT},
    };
    for (const auto& c : cases) {
        c.make();
        // Without this, a case that recorded nothing could pass on the record of the case before
        // it.
        clear_ini_failure();
        const char* fname =
            std::string(c.name) == "no_folder_to_create_in" ? "nowhere/KORVAL.INI" : "KORVAL.INI";
        ini_inforec info;
        EXPECT_EQ(open_ini_file(fname, &info), nullptr) << c.name;
        ASSERT_NE(last_ini_failure().what, nullptr) << c.name;
        EXPECT_STREQ(last_ini_failure().what, c.what) << c.name;
        EXPECT_EQ(last_ini_failure().error, c.error) << c.name;
        EXPECT_STREQ(last_ini_failure().fname, fname) << c.name;
        std::error_code ignored;
        // Frees the name for the next case, which could not write its file while the folder from
        // the first one stood there. The error_code form reports trouble without throwing.
        std::filesystem::remove("KORVAL.INI", ignored);
    }
    clear_ini_failure();
    EXPECT_EQ(last_ini_failure().what, nullptr);
}

TEST_F(ini_file, numbers_and_yes_no_on_disk) {
    write_bytes("KORVAL.INI", "[KORVAL]\r\nBIG = 70000\r\nLOW = -40000\r\nM1 = -1\r\nON = yEs\r\n");
    // 70000 - 65536 = 4464, and below, -40000 + 65536 = 25536: the low 16 bits are read as a
    // signed number, which is why M1 stays -1.
    EXPECT_EQ(get_ini_number("KORVAL.INI", "KORVAL", "BIG", 0), 4464);  // low 16 bits
    EXPECT_EQ(get_ini_number("KORVAL.INI", "KORVAL", "LOW", 0), 25536);
    EXPECT_EQ(get_ini_number("KORVAL.INI", "KORVAL", "M1", 0), -1);
    EXPECT_EQ(get_ini_boolean("KORVAL.INI", "KORVAL", "ON", "NO"), 1);
    // NEW is missing, so the read returns its default and also appends it to the section. OFF does
    // the same below and is stored as "No", in the spelling passed in.
    EXPECT_EQ(get_ini_number("KORVAL.INI", "KORVAL", "NEW", -3), -3);
    EXPECT_EQ(get_ini_boolean("KORVAL.INI", "KORVAL", "OFF", "No"), 0);
    EXPECT_EQ(put_ini_number("KORVAL.INI", "KORVAL", "BIG", -12), 1);
    EXPECT_EQ(
        read_bytes("KORVAL.INI"),
        "[KORVAL]\r\nBIG = -12\r\nLOW = -40000\r\nM1 = -1\r\nON = yEs\r\nNEW = -3\r\nOFF = No\r\n");
}

// --- One document for a run of calls ---------------------------------------

// The platform's file operations, counted.
int loads = 0;
// Both counters run on from test to test, so a test that checks them sets them to zero first.
int saves = 0;
// Counts the attempt before passing it on, so a load that fails is counted too.
file_platform::outcome counted_load(const char* name, std::size_t limit, std::string& bytes,
                                    bool& created) {
    ++loads;
    return file_platform::load_file(name, limit, bytes, created);
}
file_platform::outcome counted_save(const char* name, const std::string& bytes) {
    ++saves;
    return file_platform::save_file(name, bytes);
}
// Creating a new file goes straight to the platform and does not show up in saves.
const file_platform::file_ops counted_files = {counted_load, counted_save,
                                               file_platform::write_new_file};

struct document_case {
    const char* name;
    std::string before;  // on disk
    // Runs between the load and the save, on the document in memory. It must not save by itself,
    // or the expected count would be off.
    void (*calls)(ini_inforec*);
    int saves;
    std::string after;  // on disk
};

// GoogleTest finds this by its name and prints the case name in messages, where it would otherwise
// dump the raw bytes of the struct.
void PrintTo(const document_case& c, std::ostream* out) {
    *out << c.name;
}

const document_case document_cases[] = {
    {"reads_of_keys_that_are_there", "[KORVAL]\r\nA = 1\r\nB = 2\r\n",
     [](ini_inforec* doc) {
         char value[20] = "x";
         read_ini_string(doc, "KORVAL", "A", value, 19);
         read_ini_string(doc, "KORVAL", "B", value, 19);
     },
     0, "[KORVAL]\r\nA = 1\r\nB = 2\r\n"},
    {"writes_of_the_values_there", "[KORVAL]\r\nA = 1\r\nB = 2\r\n",
     [](ini_inforec* doc) {
         set_ini_string(doc, "KORVAL", "A", "1");
         set_ini_string(doc, "KORVAL", "B", "2");
     },
     0, "[KORVAL]\r\nA = 1\r\nB = 2\r\n"},
    {"defaults_added_in_one_save", "[KORVAL]\r\nA = 1\r\n",
     [](ini_inforec* doc) {
         // One buffer serves both reads: the first returns its default "3" unchanged, so C is
         // added with 3 as well.
         char value[20] = "3";
         read_ini_string(doc, "KORVAL", "B", value, 19);
         read_ini_string(doc, "KORVAL", "C", value, 19);
     },
     1, "[KORVAL]\r\nA = 1\r\nB = 3\r\nC = 3\r\n"},
    {"a_change_undone_is_no_change", "[KORVAL]\r\nA = 1\r\n",
     [](ini_inforec* doc) {
         // Two real changes that cancel out. What decides is whether the final bytes differ from
         // those on disk, not whether a value was ever set.
         set_ini_string(doc, "KORVAL", "A", "2");
         set_ini_string(doc, "KORVAL", "A", "1");
     },
     0, "[KORVAL]\r\nA = 1\r\n"},
    // The same text in DOS form differs on disk: the write saves it so, as
    // a one-shot write would.
    {"write_of_a_file_with_lf_ends", "[KORVAL]\nA = 1\n",
     [](ini_inforec* doc) { set_ini_string(doc, "KORVAL", "A", "1"); }, 1, "[KORVAL]\r\nA = 1\r\n"},
    // A read writes nothing back, whatever the line ends.
    {"read_of_a_file_with_lf_ends", "[KORVAL]\nA = 1\n",
     [](ini_inforec* doc) {
         char value[20] = "x";
         read_ini_string(doc, "KORVAL", "A", value, 19);
     },
     0, "[KORVAL]\nA = 1\n"},
};

class ini_documents : public testing::scratch_folder,
                      public ::testing::WithParamInterface<document_case> {};

TEST_P(ini_documents, one_load_and_a_save_only_when_the_bytes_change) {
    const document_case& c = GetParam();
    write_bytes("KORVAL.INI", c.before);
    ino_t inode = inode_of("KORVAL.INI");
    // Reset after the file is set up, so that only what the document does is counted.
    loads = saves = 0;
    {
        // The block ends the document's life before the counts are checked, so anything its
        // destructor wrote would be counted too.
        ini_document doc("KORVAL.INI", counted_files);
        ASSERT_TRUE(doc.loaded());
        c.calls(doc.info());
        // Returns 1 also when there was nothing to write, so the result means that the disk is up
        // to date. Whether a write took place shows only in the counter.
        EXPECT_EQ(doc.save(), 1);
        EXPECT_EQ(doc.save(), 1);  // saved once: nothing left to save
    }
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(saves, c.saves);
    EXPECT_EQ(read_bytes("KORVAL.INI"), c.after);
    // A save replaces the file, so the inode can be expected to stay the same only where no save
    // is due.
    if (c.saves == 0) {
        EXPECT_EQ(inode_of("KORVAL.INI"), inode);
    }
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(cases, ini_documents, ::testing::ValuesIn(document_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A document whose file could not be loaded saves nothing and says so.
TEST_F(ini_file, document_that_did_not_load_does_not_save) {
    write_bytes("KORVAL.INI", std::string(60000, ';'));
    loads = saves = 0;
    ini_document doc("KORVAL.INI", counted_files);
    EXPECT_FALSE(doc.loaded());
    // 0 sets this apart from a loaded document with nothing to save, which returns 1. The counter
    // then confirms that the oversized file was not overwritten.
    EXPECT_EQ(doc.save(), 0);
    EXPECT_EQ(saves, 0);
    EXPECT_STREQ(last_ini_failure().what, "is too large");
}

}  // namespace
}  // namespace korval
