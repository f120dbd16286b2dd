// START.BAT, the start-up loop for DOS and Windows, byte for byte: a DOS
// text file, and a hand-off that tests the exit codes from the highest
// down (IF ERRORLEVEL n holds for n and above) before it calls KV.BAT.
// cmd.exe runs it in the Windows tests.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace korval::contrib {
namespace {

std::string start_bat() {
    return testing::read_fixture(KORVAL_CONTRIB, "START.BAT");
}

// The lines without their CR LF.
std::vector<std::string> lines_of(const std::string& bytes) {
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(StartBat, IsADosTextFile) {
    std::string bytes = start_bat();
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << "the last line ends in CR LF";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "LF without CR at byte " << i;
        } else if (c == '\r') {
            EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "CR alone at byte " << i;
        } else {
            EXPECT_TRUE(c >= 32 && c < 127) << "byte " << int(c) << " at " << i;
        }
    }
    for (const std::string& line : lines_of(bytes))
        EXPECT_LE(line.size(), 127u) << "longer than a DOS command line: " << line;
}

TEST(StartBat, HandsOffInOrderAndEveryJumpHasItsLabel) {
    std::vector<std::string> lines = lines_of(start_bat());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "@ECHO OFF");

    const std::vector<std::string> hand_off = {":MENU",
                                               "DEL KV.BAT",
                                               "KORVAL",
                                               "IF ERRORLEVEL 3 GOTO",
                                               "IF ERRORLEVEL 2 GOTO",
                                               "IF ERRORLEVEL 1 GOTO",
                                               "CALL KV.BAT",
                                               "GOTO MENU"};
    std::size_t step = 0;
    std::set<std::string> labels, targets;
    for (const std::string& line : lines) {
        if (step < hand_off.size() && line.find(hand_off[step]) != std::string::npos) ++step;
        if (line.rfind(':', 0) == 0) labels.insert(line.substr(1));
        for (const std::string jump : {"GOTO ", "CALL :"}) {
            std::size_t at = line.find(jump);
            if (at == std::string::npos) continue;
            std::string target = line.substr(at + jump.size());
            targets.insert(target.substr(0, target.find(' ')));
        }
    }
    EXPECT_EQ(step, hand_off.size()) << "missing or out of order: " << hand_off[step];
    // ":EOF" is cmd's own end of the file.
    targets.erase(":EOF");
    for (const std::string& target : targets) EXPECT_EQ(labels.count(target), 1u) << target;
}

}  // namespace
}  // namespace korval::contrib
