// The terminal's description as the screen reads it: padding where the
// line needs it, and the raw modes a serial line keeps its flow control in.
#include "platform/posix/terminal_capabilities.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/posix/platform.h"
#include "terminfo_folder.h"

namespace korval {
namespace {

struct PaddingCase {
    const char* name;
    long baud;              // given to load: 0 where the line needs no padding
    std::size_t pad_bytes;  // after vt100's clear, "$<50>"
};

// vt100's clear asks for 50 ms: at 9600 baud (960 bytes a second) 48 NULs.
// korval-pb needs no padding below 19200 baud (pb#19200).
TEST(TerminalCapabilities, PadsAtTheLinesSpeedWhereTheLineNeedsIt) {
    TerminfoFolder terminfo;
    ASSERT_TRUE(terminfo.compile("korval-pb|vt100 padded from 19200 baud, pb#19200, use=vt100,\n"));
    setenv("TERMINFO", terminfo.path().c_str(), 1);
    const struct {
        const char* term;
        PaddingCase c;
    } cases[] = {
        {"vt100", {"no flow control at 9600", 9600, 48}},
        {"vt100", {"no flow control at 1200", 1200, 6}},
        {"vt100", {"flow control, or a pty", 0, 0}},
        {"korval-pb", {"below pb", 9600, 0}},
        {"korval-pb", {"at 38400, above pb", 38400, 192}},
    };
    for (const auto& [term, c] : cases) {
        setenv("TERM", term, 1);
        ASSERT_TRUE(load_terminal_description()) << term;
        TerminalCapabilities caps;
        caps.load(c.baud);
        EXPECT_EQ(caps.clear, "\033[H\033[J" + std::string(c.pad_bytes, '\0')) << c.name;
        // el's "$<3>" too.
        std::size_t el_pad_bytes = c.pad_bytes ? 3 * static_cast<std::size_t>(c.baud) / 10000 : 0;
        EXPECT_EQ(caps.clear_to_end, "\033[K" + std::string(el_pad_bytes, '\0')) << c.name;
        free_terminal_description();
    }
    unsetenv("TERMINFO");
}

TEST(TerminalModes, RawInputKeepsXonXoffOnlyWhereAsked) {
    termios cooked = {};
    cooked.c_iflag = ICRNL | IXON;
    cooked.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    EXPECT_FALSE(raw_input_modes(cooked).c_iflag & IXON) << "a pty or a console";
    termios serial = raw_input_modes(cooked, true);
    EXPECT_TRUE(serial.c_iflag & IXON);
    EXPECT_FALSE(serial.c_iflag & ICRNL);
    EXPECT_FALSE(serial.c_lflag & (ICANON | ECHO | ISIG));
    cooked.c_iflag = 0;
    EXPECT_FALSE(raw_input_modes(cooked, true).c_iflag & IXON) << "kept off as it was";
}

}  // namespace
}  // namespace korval
