// The recording and key-setting commands: SCROLL-BACK, CAPTURE, PRINTER, LOG, DUMP SCREEN,
// SEND ANSI, MACROCONFIG, KEYCONFIG and XLATETABLES.
#pragma once

namespace recording {

// Registers the commands above in the session's command table.
void install();

}  // namespace recording
