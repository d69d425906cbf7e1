// The translation file: the input table and then the output table, 256 little-endian 16-bit
// entries each (1024 bytes, no header), created with two identity tables when missing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/xlate.h"

namespace keys {

inline constexpr int kInputTable = 0;
inline constexpr int kOutputTable = 1;
inline constexpr std::size_t kXlateFileSize = 1024;

// The file's path (xlateFile, "QX.XLT" when unset), its last part found without regard to case.
std::string xlateFilePath();

// The 1024 bytes of a file holding in and out.
std::string xlateFileBytes(const XlateTable& in, const XlateTable& out);
// One half of a file's bytes (which 0 input, 1 output). Entries a short file lacks keep the
// identity.
XlateTable xlateTableFrom(std::string_view bytes, int which);

// Why bytes are not a translation file; "" when they are one. A file is 1024 bytes, and every
// entry is one a table can hold: 0 to 999, the values the table editor takes (only the low
// byte is used in translating). The file is two tables of 256 entries each, so random bytes
// or another file put in its place fail this at hundreds of entries.
std::string xlateFileFault(std::string_view bytes);
// What the last loadXlateTables found wrong with the file, one message each, for start-up.
const std::vector<std::string>& xlateNotices();

// What ends the run when the file cannot be created: the message is shown and code 1 given to
// the hook (tests); without a hook the process ends.
void setXlateExitHook(std::function<void(int code)> hook);

// Creates the file with two identity tables when it does not exist. 0 when the file is there
// afterwards; -1 after the fatal message (the run ends unless a hook returns).
int createXlateFile();
// Reads the chosen half into table (creating the file first when missing). A file that is no
// translation file is left as it is and gives the identity, with a notice. 0 or -1.
int loadXlateTable(XlateTable& table, int which);
// Writes table into the chosen half, the other half kept; the file is replaced as a whole.
int saveXlateTable(const XlateTable& table, int which);
// Loads both tables in use (inputTable and outputTable); the notices start afresh.
int loadXlateTables();

}  // namespace keys
