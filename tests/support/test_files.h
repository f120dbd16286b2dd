// Whole files, byte for byte, and the texts the program writes into them.
#pragma once

#include <optional>
#include <string>

namespace korval::testing {

// The bytes of `path`, or nullopt when it cannot be opened.
std::optional<std::string> read_file_if_present(const std::string& path);
// The bytes of `path`; empty when it cannot be opened.
std::string read_file(const std::string& path);
// Replaces `path` with exactly `bytes`.
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// The text of `folder`/`name`; a missing fixture fails the test (and reads
// as empty).
std::string read_fixture(const std::string& folder, const std::string& name);

// `text` with every LF preceded by a CR, as the program writes its files
// (fixtures are kept with LF line ends).
std::string dos(const std::string& text);

// The KORVAL.INI of the golden menu screen with three items (DOS text).
inline const std::string golden_three_items =
    "\r\n[KORVAL]\r\nBBS_NAME = The Korval BBS\r\nNUMBER_ITEMS = 3\r\n"
    "ITEM_1_DESC = Start the BBS\r\nITEM_1_COMM = CALL BBS.BAT\r\n"
    "ITEM_2_DESC = Local logon for the sysop\r\nITEM_2_COMM = CALL LOCAL.BAT\r\n"
    "ITEM_3_DESC = Message packer\r\nITEM_3_COMM = PACK.EXE -ALL\r\n";

// The text KV.BAT holds for `command`.
std::string batch_bytes(const std::string& command);

}  // namespace korval::testing
