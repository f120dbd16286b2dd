// Typing into the editor's fields: characters go into KORVAL.INI in the
// file's encoding (UTF-8 in a UTF-8 or an ASCII-only file, the code page 437
// byte in a code page 437 file), within the field's 40 characters and its
// bytes; a ";" or a character the file's code page lacks is refused, and
// every refused key rings the bell.
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "editor_rig.h"
#include "menu/korval.h"
#include "text/encoding.h"

namespace korval::test {
namespace {

// three_items.ini with the board's name in the file's encoding.
std::string three_items_named(const std::string& name) {
    std::string text = fixture("three_items.ini");
    text.replace(text.find("The Board"), 9, name);
    return text;
}

// The value of `key` in `text`'s first line of it (LF line ends).
std::string value_of(const std::string& text, const std::string& key) {
    std::size_t at = text.find(key + " = ");
    if (at == std::string::npos) return "<missing>";
    at += key.size() + 3;
    return text.substr(at, text.find('\n', at) - at);
}

std::u32string times(std::size_t n, char32_t ch) {
    return std::u32string(n, ch);
}

std::string bytes_times(std::size_t n, const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += bytes;
    return out;
}

struct TypingCase {
    const char* name;
    std::string file;  // LF line ends; written with CR LF
    std::u32string description, command;
    std::string saved_description, saved_command;
    int beeps;
    std::string shown;  // how slot 2's bar begins after the edit
};

const std::string utf8_file = three_items_named("Caf\xC3\xA9");
const std::string cp437_file = three_items_named("Caf\x82");
const std::string ascii_file = three_items_named("Cafe");

const TypingCase typing_cases[] = {
    {"utf8_file", utf8_file, U"Cr\u00E8me \u65E5\u672C", U"./cr\u00E8me.sh",
     "Cr\xC3\xA8me \xE6\x97\xA5\xE6\x9C\xAC", "./cr\xC3\xA8me.sh", 0, "  Crème 日本 "},
    {"ascii_file_takes_utf8", ascii_file, U"Cr\u00E8me", U"x", "Cr\xC3\xA8me", "x", 0, "  Crème "},
    {"cp437_file_takes_its_byte", cp437_file, U"Cr\u00E8me", U"x", "Cr\x8Ame", "x", 0, "  Crème "},
    {"cp437_lacks_the_euro_and_wide", cp437_file, U"5\u20AC \u65E5", U"x", "5 ", "x", 2, "  5  "},
    {"semicolon_refused_in_both", utf8_file, U"A; B", U"cd /srv; ./bbs", "A B", "cd /srv ./bbs", 2,
     "  A B "},
    {"forty_characters", ascii_file, times(41, U'x'), U"y", std::string(40, 'x'), "y", 1,
     "  xxxxx"},
    // 40 characters of two bytes would be 80: the description holds 49 bytes
    // (24 of them), the command keeps 50 (25).
    {"bytes_of_the_field", utf8_file, times(40, U'\u00E9'), times(40, U'\u00E9'),
     bytes_times(24, "\xC3\xA9"), bytes_times(25, "\xC3\xA9"), 16 + 15, "  \xC3\xA9\xC3\xA9"},
};

class EditorTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(EditorTyping, SavesTheFilesEncodingAndRingsForRefusedKeys) {
    const TypingCase& c = GetParam();
    EditorRig rig;
    write_file(ini_file, dos(c.file));
    use_ini_encoding(text::decide_encoding(c.file.data(), c.file.size()));
    rig.type("2\r");
    for (char32_t ch : c.description) rig.script.key(static_cast<int>(ch));
    rig.type("\r");
    for (char32_t ch : c.command) rig.script.key(static_cast<int>(ch));
    rig.type("\r\x1b");
    config = 1;
    ASSERT_TRUE(config_korval());
    std::string saved = read_file(ini_file);
    EXPECT_EQ(value_of(saved, "ITEM_2_DESC"), c.saved_description + "\r");
    EXPECT_EQ(value_of(saved, "ITEM_2_COMM"), c.saved_command + "\r");
    EXPECT_EQ(value_of(saved, "BBS_NAME"), value_of(dos(c.file), "BBS_NAME"));
    EXPECT_EQ(rig.display.beeps(), c.beeps);
    // The menu's last screen (under the save's notice) shows slot 2 as typed.
    std::string bar = rig.display.grid().text(9, 8, 9, 36);
    EXPECT_EQ(bar.substr(0, c.shown.size()), c.shown) << bar;
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorTyping, ::testing::ValuesIn(typing_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korval::test
