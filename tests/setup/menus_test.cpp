// The configuration menus driven by keys through the toolkit's menus on the in-memory console:
// every item reaches its field of the configuration record, with the limits of its kind; the
// bar, its sideways moves and the exit menu's save and undo; the protocol list and its editors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/commands.h"
#include "menus_fixture.h"
#include "record/scrollback.h"
#include "setup/install.h"
#include "support/screen_pin.h"
#include "ui/terminal_screen.h"
#include "xfer/protocols.h"

namespace menustest {
namespace {

using config::cfg;

// A key sequence: a key stands for itself, a string for its characters typed one by one.
struct Part {
  // The key codes this part expands to, in typing order; each constructor below fills it from one
  // kind of argument.
  std::vector<KeyCode> keys;
  // The constructors are implicit so a braced list can mix keys, characters and strings, as in
  // keys({'c', clear, "12345", Enter}).
  Part(KeyCode k) : keys{k} {}                                                 // NOLINT
  // The cast goes through unsigned char so a byte above 0x7F becomes a code from 128 to 255 rather
  // than a negative value.
  Part(char c) : keys{static_cast<KeyCode>(static_cast<unsigned char>(c))} {}  // NOLINT
  // Walks the C string up to its NUL, one key per character; the NUL itself is never pushed.
  Part(const char* s) {                                                        // NOLINT
    for (; *s; ++s) keys.push_back(static_cast<unsigned char>(*s));
  }
  // Same as the C-string form, but the string's size decides where it stops, so a NUL inside it
  // would be typed as a key.
  Part(const std::string& s) {  // NOLINT
    for (char c : s) keys.push_back(static_cast<unsigned char>(c));
  }
};

// Joins the parts in order; for example keys({'c', clearField(), "12"}) gives 'c', 64 Del keys,
// '1', '2'.
std::vector<KeyCode> keys(std::initializer_list<Part> parts) {
  std::vector<KeyCode> out;
  for (const auto& p : parts) out.insert(out.end(), p.keys.begin(), p.keys.end());
  return out;
}

// Empties the field being edited (the cursor starts on its first character).
Part clearField() {
  // Starts from an empty string so the part has no keys, then fills it with 64 Del keys. With the
  // cursor on the first character, that empties any field whose text is at most 64 characters.
  Part p{std::string()};
  p.keys.assign(64, Del);
  return p;
}

// n characters "0123456789" over and over.
std::string digitsText(std::size_t n) {
  // Builds the text by position, so digitsText(12) gives "012345678901". The cases type more
  // digits than a field keeps and expect only its first characters back.
  std::string s;
  while (s.size() < n) s += static_cast<char>('0' + s.size() % 10);
  return s;
}
// The letter form of the same idea, so lettersText(28) gives "ABCDEFGHIJKLMNOPQRSTUVWXYZAB".
std::string lettersText(std::size_t n) {
  std::string s;
  while (s.size() < n) s += static_cast<char>('A' + s.size() % 26);
  return s;
}

// Each macro makes a lambda that reads cfg when it is called, after the menu has run. NUM widens
// to long long so a field of any integer width prints as digits and never as a character.
#define NUM(f) [] { return std::to_string(static_cast<long long>(cfg.f)); }
#define TEXT(f) [] { return std::string(config::fieldText(cfg.f)); }
// Prints foreground and background as "fg/bg", so the terminal colour case compares against "8/1".
#define PAIR(a, b) [] { return std::to_string(int{cfg.a}) + "/" + std::to_string(int{cfg.b}); }

// One menu run: the menu to call, the keys to queue, how to read the field back, the text it
// should read, and what the menu should return.
struct Case {
  const char* what;
  std::function<int()> menu;
  std::vector<KeyCode> keys;  // Esc is added when the menu is left with Esc
  std::function<std::string()> field;
  std::string expected;
  // -1 is the return of a menu left with Esc, and the loop adds that Esc itself. Any other value
  // means the keys close the menu themselves, as choosing a scheme returns 3.
  int result = -1;
};

TEST_F(MenusTest, EveryItemReachesItsField) {
  using namespace setup;
  // Binds a Zmodem options slot number into a callable with no arguments, so it fits the Case's
  // std::function<int()>.
  auto slot = [](int n) { return [n] { return zmodemOptions(n); }; };
  auto ascii = [] { return asciiOptions(2); };
  // The editor opens on slot 20, and its cases read the field back from protocols[19].
  auto external = [] { return externalProtocolEditor(20); };
  const Part clear = clearField();
  // Longer than the 255 characters the init string keeps, so its case checks the cut.
  const std::string long300 = lettersText(300);
  const Case cases[] = {
      // Terminal menu: toggles, and the emulation stepped with wrap-around.
      {"echo", terminalMenu, keys({'e'}), NUM(files.echo), "1"},
      {"add linefeeds", terminalMenu, keys({'a'}), NUM(files.lineFeeds), "1"},
      {"backspace is DEL", terminalMenu, keys({'b'}), NUM(files.bsIsDel), "1"},
      {"status line", terminalMenu, keys({'l'}), NUM(screen.statusLine), "0"},
      {"XON/XOFF", terminalMenu, keys({'x'}), NUM(files.xonXoff), "1"},
      {"RTS/CTS", terminalMenu, keys({'r'}), NUM(port.rtsCts), "0"},
      {"ignore carrier", terminalMenu, keys({'i'}), NUM(files.ignoreCarrier), "1"},
      {"a toggle twice", terminalMenu, keys({'e', Enter}), NUM(files.echo), "0"},
      {"emulation with Enter", terminalMenu, keys({Enter}), NUM(files.emulation), "2"},
      {"emulation wraps after the last", terminalMenu, keys({'t', 't', 't', 't'}),
       NUM(files.emulation), "0"},
      {"emulation menu", emulationMenu, keys({'t', 't'}), NUM(files.emulation), "3"},
      // Dialer menu: numbers of three digits, digits only.
      {"dialer on startup", dialerMenu, keys({'d'}), NUM(files.dialerOnStartup), "1"},
      {"music", dialerMenu, keys({'m'}), NUM(files.music), "0"},
      {"popup on connect", dialerMenu, keys({'p'}), NUM(files.connectPopup), "1"},
      {"connect timeout keeps 3 digits", dialerMenu, keys({'c', clear, "12345", Enter}),
       NUM(files.connectTimeout), "123"},
      {"connect timeout takes digits only", dialerMenu, keys({'c', clear, "4x-2", Enter}),
       NUM(files.connectTimeout), "42"},
      {"redial wait", dialerMenu, keys({'r', clear, "7", Enter}), NUM(files.redialWait), "7"},
      {"second P is the pacing", dialerMenu, keys({'p', 'p', clear, "250", Enter}),
       NUM(files.dialPacing), "250"},
      // Scroll-back menu.
      {"scroll-back", scrollBackMenu, keys({'s'}), NUM(files.scrollBack), "0"},
      {"quote string keeps 10", scrollBackMenu, keys({'q', clear, "ABCDEFGHIJKLMN", Enter}),
       TEXT(files.quoteString), "ABCDEFGHIJ"},
      {"quote pacing", scrollBackMenu, keys({'p', clear, "42", Enter}), NUM(files.quotePacing),
       "42"},
      // Paths menu: 50 characters each.
      {"editor keeps 50", pathsMenu, keys({'e', clear, digitsText(60), Enter}), TEXT(files.editor),
       digitsText(50)},
      {"script path", pathsMenu, keys({'s', clear, "/srv/rexx", Enter}), TEXT(files.scriptPath),
       "/srv/rexx"},
      {"upload path", pathsMenu, keys({'u', clear, "up", Enter}), TEXT(files.uploadDir), "up"},
      {"download path", pathsMenu, keys({'d', clear, "down", Enter}), TEXT(files.downloadDir),
       "down"},
      {"usage log", pathsMenu, keys({'l', clear, "use.log", Enter}), TEXT(files.logFile),
       "use.log"},
      {"capture file", pathsMenu, keys({'c', clear, "cap.txt", Enter}), TEXT(files.captureFile),
       "cap.txt"},
      {"scroll back save", pathsMenu, keys({'r', clear, "sb.txt", Enter}),
       TEXT(files.scrollSaveFile), "sb.txt"},
      {"second D is the screen dump", pathsMenu, keys({'d', Enter, 'd', clear, "d.scr", Enter}),
       TEXT(files.dumpFile), "d.scr"},
      // Zmodem options.
      {"auto-download", slot(1), keys({'a'}), NUM(files.zAutoDownload), "0"},
      {"32-bit CRC", slot(1), keys({'3'}), NUM(files.zCrc32), "0"},
      {"rename if FAT", slot(1), keys({'r'}), NUM(files.zRenameFat), "0"},
      {"rename duplicates", slot(1), keys({'d'}), NUM(files.zRenameDup), "0"},
      {"rename format keeps 25", slot(1), keys({'f', clear, lettersText(30), Enter}),
       TEXT(files.zRenameFormat), lettersText(25)},
      {"resume uploads", slot(1), keys({'u'}), NUM(files.zResumeUploads), "1"},
      {"second D is resume downloads: Ask to Off", slot(1), keys({'d', 'd'}),
       NUM(files.zResumeDownloads), "0"},
      {"resume downloads: Off to On", slot(1), keys({'d', 'd', Enter}), NUM(files.zResumeDownloads),
       "1"},
      {"D from resume downloads wraps to duplicates", slot(1), keys({'d', 'd', 'd'}),
       NUM(files.zRenameDup), "1"},
      // ASCII options; the strip and conversion rows have no hotkey.
      {"character pacing", ascii, keys({'c', clear, "5", Enter}), NUM(files.asciiCharPacing), "5"},
      {"line pacing keeps 3 digits", ascii, keys({'l', clear, "1000", Enter}),
       NUM(files.asciiLinePacing), "100"},
      {"strip LF", ascii, keys({Down, Down, Enter}), NUM(files.asciiStripLf), "0"},
      {"strip CR", ascii, keys({Down, Down, Down, Enter}), NUM(files.asciiStripCr), "1"},
      {"CR to CR/LF", ascii, keys({Down, Down, Down, Down, Enter}), NUM(files.asciiCrToCrLf), "1"},
      {"LF to CR/LF", ascii, keys({End, Up, Enter}), NUM(files.asciiLfToCrLf), "1"},
      {"expand blank lines", ascii, keys({'e'}), NUM(files.asciiExpandBlank), "0"},
      // External protocol editor.
      {"protocol name keeps 20", external, keys({'n', clear, lettersText(25), Enter}),
       TEXT(protocols[19].name), lettersText(20)},
      {"protocol hotkey", external, keys({'h', "K", Enter}),
       [] { return std::string(1, static_cast<char>(cfg.protocols[19].hotkey)); }, "K"},
      {"prompt filename", external, keys({'p'}), NUM(protocols[19].promptFilename), "0"},
      {"auto-receive keeps 50", external, keys({'a', clear, digitsText(55), Enter}),
       TEXT(protocols[19].autoReceive), digitsText(50)},
      {"receive command 1", external, keys({'r', clear, "rz -b", Enter}),
       TEXT(protocols[19].receiveCmd1), "rz -b"},
      {"receive command 2", external, keys({Down, Down, Down, Down, Down, Enter, "x", Enter}),
       TEXT(protocols[19].receiveCmd2), "x"},
      {"send command 1", external, keys({'s', clear, "sz %1", Enter}), TEXT(protocols[19].sendCmd1),
       "sz %1"},
      {"send command 2", external, keys({End, Enter, "y", Enter}), TEXT(protocols[19].sendCmd2),
       "y"},
      // Port settings.
      {"comm device steps", portSettingsMenu, keys({'c'}), NUM(port.port), "2"},
      {"comm device reaches the pipe", portSettingsMenu,
       keys({'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c'}), NUM(port.port), "9"},
      {"comm device wraps to COM1", portSettingsMenu,
       keys({'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c'}), NUM(port.port), "1"},
      {"baud rate keeps 6 digits", portSettingsMenu, keys({'b', clear, "1152000", Enter}),
       NUM(port.speed), "115200"},
      {"data bits 8 to 7", portSettingsMenu, keys({'d'}), NUM(port.dataBits), "7"},
      {"data bits 7 to 8", portSettingsMenu, keys({'d', 'd'}), NUM(port.dataBits), "8"},
      {"parity None to Even", portSettingsMenu, keys({'p'}), NUM(port.parity), "1"},
      {"parity wraps to None", portSettingsMenu, keys({'p', 'p', 'p'}), NUM(port.parity), "0"},
      {"stop bits", portSettingsMenu, keys({'s'}), NUM(port.stopBits), "2"},
      {"locked port", portSettingsMenu, keys({'l'}), NUM(port.lockedPort), "1"},
      {"pipe name keeps 60", portSettingsMenu, keys({'n', clear, digitsText(70), Enter}),
       TEXT(port.pipeName), digitsText(60)},
      // Modem commands: the init string keeps 255, the others 30.
      {"init keeps 255", modemCommandMenu, keys({'i', clear, long300, Enter}),
       TEXT(modem.modemInit), long300.substr(0, 255)},
      {"dial prefix keeps 30", modemCommandMenu, keys({'d', clear, lettersText(40), Enter}),
       TEXT(modem.dialPrefix), lettersText(30)},
      {"dial postfix", modemCommandMenu, keys({'p', clear, "^M^M", Enter}), TEXT(modem.dialSuffix),
       "^M^M"},
      {"hang-up", modemCommandMenu, keys({'h', clear, "ATH^M", Enter}), TEXT(modem.hangupCmd),
       "ATH^M"},
      {"connect message", modemCommandMenu, keys({'c', clear, "CARRIER", Enter}),
       TEXT(modem.connectMsg), "CARRIER"},
      {"fail message 1", modemCommandMenu, keys({'1', clear, "F1", Enter}), TEXT(modem.failMsg[0]),
       "F1"},
      {"fail message 2", modemCommandMenu, keys({'2', clear, "F2", Enter}), TEXT(modem.failMsg[1]),
       "F2"},
      {"fail message 3", modemCommandMenu, keys({'3', clear, "F3", Enter}), TEXT(modem.failMsg[2]),
       "F3"},
      {"fail message 4", modemCommandMenu, keys({'4', clear, "F4", Enter}), TEXT(modem.failMsg[3]),
       "F4"},
      {"error message", modemCommandMenu, keys({'e', clear, "OOPS", Enter}), TEXT(modem.errorMsg),
       "OOPS"},
      // The Modem menu opens them.
      {"modem menu, port configuration", modemMenu, keys({'p', 'c', Esc}), NUM(port.port), "2"},
      {"modem menu, modem commands", modemMenu, keys({'m', 'e', clear, "E", Enter, Esc}),
       TEXT(modem.errorMsg), "E"},
      // Colours: Right and Left step the foreground, Down and Up the background.
      {"terminal colour", colorsMenu, keys({'t', Right, Down, Enter}),
       PAIR(colours.termFg, colours.termBg), "8/1"},
      {"terminal message colour", colorsMenu, keys({'m', Right, Enter}),
       PAIR(colours.termMsgFg, colours.termBg), "0/0"},
      {"second T is the menu text", colorsMenu, keys({'t', Enter, 't', Left, Enter}),
       PAIR(colours.menuFg, colours.menuBg), "14/7"},
      {"menu secondary text", colorsMenu, keys({'s', Down, Enter}),
       PAIR(colours.menuHiFg, colours.menuBg), "14/0"},
      {"menu border", colorsMenu, keys({'b', Right, Enter}),
       PAIR(colours.menuBorderFg, colours.menuBorderBg), "0/7"},
      {"menu highlights", colorsMenu, keys({'h', Up, Enter}),
       PAIR(colours.menuBarFg, colours.menuBarBg), "14/2"},
      {"status line colour", colorsMenu, keys({'n', Right, Enter}),
       PAIR(colours.statusFg, colours.statusBg), "1/3"},
      {"a scheme closes the colours menu", colorsMenu, keys({'c', Down, Down, Enter}),
       PAIR(colours.menuBarFg, colours.menuBarBg), "15/1", 3},
      {"Esc in the schemes shows the colours again", colorsMenu, keys({'c', Esc}),
       PAIR(colours.menuBarFg, colours.menuBarBg), "14/3"},
  };
  // Every case starts from the defaults, so a toggle case such as echo reading "1" after one key
  // relies on the default being 0 and not on earlier cases.
  for (const Case& c : cases) {
    config::setDefaults(cfg);
    // Set after setDefaults, as the fixture's SetUp does.
    cfg.screen.screenRows = 25;
    std::vector<KeyCode> k = c.keys;
    if (c.result == -1) k.push_back(Esc);
    press(k);
    // The menu reads only queued keys, so it must return once they run out in a closing key; any
    // other path would wait forever.
    EXPECT_EQ(c.menu(), c.result) << c.what;
    EXPECT_EQ(c.field(), c.expected) << c.what;
    // No key left over shows the menu took exactly the keys its case gave it.
    EXPECT_EQ(con->keysQueued(), 0u) << c.what;
    // Every window the menu opened has been closed again.
    EXPECT_EQ(ui::FrameDepth(), 0) << c.what;
    // Drops anything left behind, so a failed case cannot feed its keys to the next one.
    con->flushKeys();
  }
}

TEST_F(MenusTest, VgaLineModeIsACopyThatAsksForASwitch) {
  // '5' asks for the line mode switch without touching extendedRows; the second block shows that
  // pressing it twice withdraws the request.
  press({'5', Esc});
  setup::terminalMenu();
  EXPECT_EQ(cfg.screen.extendedRows, 0);
  EXPECT_TRUE(setup::lineModeRequested);
  setup::lineModeRequested = false;
  press({'5', '5', Esc});
  setup::terminalMenu();
  EXPECT_FALSE(setup::lineModeRequested);
}

TEST_F(MenusTest, ScrollBackBufferFollowsTheToggle) {
  // The toggle acts on the live buffer, not only on the configuration field: one 's' disables it
  // and a second enables it again.
  record::scrollBack().Enable();
  press({'s', Esc});
  setup::scrollBackMenu();
  EXPECT_FALSE(record::scrollBack().enabled());
  press({'s', Esc});
  setup::scrollBackMenu();
  EXPECT_TRUE(record::scrollBack().enabled());
}

TEST_F(MenusTest, SidewaysKeysLeaveUnread) {
  using namespace setup;
  // Each top-level menu, given Down and then Right, has to return Right and leave that key in the
  // queue.
  const std::function<int()> leaving[] = {modemMenu,  terminalMenu,   keysMenu,   protocolList,
                                          dialerMenu, scrollBackMenu, colorsMenu, pathsMenu,
                                          exitMenu,   emulationMenu};
  int n = 0;
  for (const auto& menu : leaving) {
    press({Down, Right});
    EXPECT_EQ(menu(), Right) << "menu " << n;
    ++n;
    // The one queued key is the Right itself, left unread for whoever called the menu.
    EXPECT_EQ(con->keysQueued(), 1u);
    con->flushKeys();
  }
  // The menus of the Modem menu keep the cursor on Left and Right.
  press({Left, Right, 'c', Esc});
  EXPECT_EQ(portSettingsMenu(), -1);
  EXPECT_EQ(cfg.port.port, 2);
}

TEST_F(MenusTest, MenusShowTheirHelpLinesAndValues) {
  press({Esc});
  setup::portSettingsMenu();
  EXPECT_TRUE(recorder->shown(
      helpLine("\xB1 ESC=last menu \xB1 ARROWS=move \xB1 ENTER=Change communications port")));
  EXPECT_TRUE(recorder->shown(" Comm device       COM1:"));
  EXPECT_TRUE(recorder->shown(" Parity            None"));
  // Port 9 is shown as "Pipe". The seven Down keys reach the pipe name row, and 'n' edits it so
  // its help line shows.
  cfg.port.port = 9;
  press({Down, Down, Down, Down, Down, Down, Down, 'n', Esc, Esc});
  setup::portSettingsMenu();
  EXPECT_TRUE(recorder->shown(" Comm device       Pipe"));
  EXPECT_TRUE(recorder->shown(helpLine("ARROWS=move \xB1 INS \xB1 DEL \xB1 Edit pipe name")));
  // The emulation menu starts on its second row.
  recorder->screens.clear();
  press({Esc});
  setup::emulationMenu();
  EXPECT_TRUE(recorder->shown(helpLine("ARROWS=move \xB1 ENTER=Setup selected emulation")));
  recorder->screens.clear();
  press({Esc});
  setup::zmodemOptions(1);
  EXPECT_TRUE(recorder->shown(" resume Downloads       Ask"));
  recorder->screens.clear();
  press({Esc});
  setup::protocolList();
  EXPECT_TRUE(
      recorder->shown(helpLine("\xB1 ESC=last menu \xB1 ARROWS=move \xB1 ENTER=Edit protocol")));
}

// The configuration as on a first run, with the built-in protocols.
void withProtocols() {
  // Fills the 20 protocol slots with the built-in table, as a first run would.
  xfer::buildProtocolTable(cfg.protocols);
}

// --- The modem menus' screens, pinned -------------------------------------------------------

// The port settings and modem command menus: moving, a value edited, a row toggled.
TEST_F(MenusTest, PortAndModemCommandScreens) {
  // The pin queues its own keys and keeps every screen. matches compares all the screens shown
  // since it was created against the stored snapshot of that name.
  qxtest::ScreenPin pin;
  // Moving, then '0' typed into the field opened by Enter, then a row toggled further down, End,
  // and Esc to leave.
  pin.press({Down, Enter, '0', Enter, Down, Down, Enter, End, Esc});
  setup::portSettingsMenu();
  pin.press({Down, Down, Enter, Esc, End, Up, Esc});
  setup::modemCommandMenu();
  EXPECT_TRUE(pin.matches("setup/screens/port_and_modem_commands"));
}

// The modem list of first-run setup and of "Install new modem...", and the protocol editor.
TEST_F(MenusTest, ModemListAndProtocolEditorScreens) {
  writeModems({modem("Alpha", 2400, 0, "ATZ^M"),
               modem("Beta 33600", 57600, 1, "AT&F&C1&D2^M", "AT&F&W^M", "Read the manual.")});
  qxtest::ScreenPin pin;
  // Chooses the second record, Beta. The next keys install the last row, and 'x' and 'y' close its
  // windows.
  pin.press({Down, Down, Enter});
  setup::chooseModem(1, 10, 17);
  pin.press({Down, End, Enter, 'x', 'y'});
  setup::installModem();
  withProtocols();
  // Enter on the second row, Esc, End, Esc to leave the editor for slot 1.
  pin.press({Down, Enter, Esc, End, Esc});
  setup::externalProtocolEditor(1);
  EXPECT_TRUE(pin.matches("setup/screens/modem_list_and_protocol_editor"));
}

// Searches the 20 slots by name and returns the 1-based slot number, or 0 when no slot has that
// name.
int slotNamed(std::string_view name) {
  for (int i = 0; i < 20; ++i)
    if (config::fieldText(cfg.protocols[i].name) == name) return i + 1;
  return 0;
}

TEST_F(MenusTest, ProtocolListOpensTheEditorTheSlotCallsFor) {
  withProtocols();
  const int z = slotNamed("Zmodem-32 batch");
  ASSERT_GT(z, 0);
  ASSERT_EQ(config::fieldText(cfg.protocols[z - 1].autoReceive), xfer::kZmodemAutoReceive);
  // Zmodem by its hotkey: auto-download off empties the row's auto-receive string; on again
  // puts it back.
  const char hot = static_cast<char>(cfg.protocols[z - 1].hotkey);
  // The hotkey opens the Zmodem options, 'a' toggles auto-download, the first Esc leaves the
  // options and the second leaves the list.
  press({static_cast<KeyCode>(static_cast<unsigned char>(hot)), 'a', Esc, Esc});
  EXPECT_EQ(setup::protocolList(), -1);
  EXPECT_EQ(cfg.files.zAutoDownload, 0);
  EXPECT_EQ(config::fieldText(cfg.protocols[z - 1].autoReceive), "");
  EXPECT_TRUE(recorder->shown(" Auto-download          Off"));
  // The same keys toggle auto-download on again, and the auto-receive string is put back.
  press({static_cast<KeyCode>(static_cast<unsigned char>(hot)), 'a', Esc, Esc});
  setup::protocolList();
  EXPECT_EQ(config::fieldText(cfg.protocols[z - 1].autoReceive), xfer::kZmodemAutoReceive);

  // An Xmodem row has nothing to set up: a window says so until a key.
  const int x = slotNamed("Xmodem");
  ASSERT_GT(x, 0);
  recorder->screens.clear();
  // x - 1 Down keys move from the first row onto slot x.
  std::vector<KeyCode> k(static_cast<std::size_t>(x - 1), Down);
  // 'q' is the key that closes the "No protocol setup" window, and Esc leaves the list.
  k.insert(k.end(), {Enter, 'q', Esc});
  press(k);
  setup::protocolList();
  EXPECT_TRUE(recorder->shown(" No protocol setup"));
  EXPECT_EQ(con->keysQueued(), 0u);

  // A free slot opens the external protocol editor; the list comes back on that slot.
  recorder->screens.clear();
  // End moves to slot 20 and Enter opens its editor. 'n' edits the name, and the two Esc keys
  // leave the editor and then the list.
  press(keys({End, Enter, 'n', clearField(), "Kermit", Enter, Esc, Esc}));
  setup::protocolList();
  EXPECT_EQ(config::fieldText(cfg.protocols[19].name), "Kermit");
  EXPECT_TRUE(recorder->shown("External Protocol"));
  // The list shows the slot number in front of the new name.
  EXPECT_TRUE(recorder->shown(" 20   Kermit"));
}

// --- The bar and the exit menu ------------------------------------------------------------

TEST_F(MenusTest, ExitMenuSavesOrUndoes) {
  // Writes QX.CFG first so the loadConfig calls below have a file to read back.
  config::saveConfig();
  // Terminal, Echo, Esc, Esc on the bar, "Save configuration".
  press({Right, Enter, 'e', Esc, Esc, Enter});
  EXPECT_EQ(setup::configMenus(), 1);
  EXPECT_EQ(cfg.files.echo, 1);
  // Cleared in memory, so only the file can bring the 1 back.
  config::cfg.files.echo = 0;
  config::loadConfig();
  EXPECT_EQ(cfg.files.echo, 1) << "saved in the file";

  // Toggled again, then "Exit without saving": memory and file as saved.
  press({Right, Down, 'e', Esc, Esc, Down, Enter});
  EXPECT_EQ(setup::configMenus(), 1);
  EXPECT_EQ(cfg.files.echo, 1);
  config::loadConfig();
  EXPECT_EQ(cfg.files.echo, 1);
  // The file keeps its fixed size after the undo.
  EXPECT_EQ(std::filesystem::file_size(dir() + "/QX.CFG"), config::kConfigFileSize);
}

TEST_F(MenusTest, EscInTheExitMenuGoesBackToTheBarWithTheChanges) {
  // The third Esc leaves the exit menu for the bar, and the fourth reopens it; Enter then saves
  // with echo still on.
  press({Right, Enter, 'e', Esc, Esc, Esc, Esc, Enter});
  EXPECT_EQ(setup::configMenus(), 1);
  EXPECT_EQ(cfg.files.echo, 1);
  EXPECT_EQ(con->keysQueued(), 0u);
}

TEST_F(MenusTest, RightInTheTerminalMenuOpensTheKeysMenu) {
  // Terminal opened, Right: the Keys menu opens without another key.
  press({Right, Enter, Right, Esc, Esc, Down, Enter});
  setup::configMenus();
  EXPECT_TRUE(recorder->shown(" edit Macros..."));
  EXPECT_EQ(con->keysQueued(), 0u);
  // From the Keys menu further right: the protocol list.
  recorder->screens.clear();
  // Right, Right and Enter open Keys, and Right from there opens the protocol list.
  press({Right, Right, Enter, Right, Esc, Esc, Down, Enter});
  setup::configMenus();
  EXPECT_TRUE(recorder->shown("ENTER=Edit protocol"));
}

TEST_F(MenusTest, BarShowsNineMenusAndTheirHelp) {
  // Esc on the bar opens the exit menu, and Down and Enter leave without saving.
  press({Esc, Down, Enter});
  setup::configMenus();
  EXPECT_TRUE(recorder->shown(
      "Modem  Terminal  Keys  Protocols  Dialer  Scroll-back  Colors  Paths  Exit"));
  EXPECT_TRUE(
      recorder->shown(helpLine("\xB1 ESC=Exit \xB1 ARROWS=move \xB1 ENTER=Change modem and port")));
  EXPECT_TRUE(recorder->shown(std::string(80, '\xDF')));
  // The file written on entry is what "Exit without saving" went back to.
  EXPECT_TRUE(std::filesystem::exists(dir() + "/QX.CFG"));
}

TEST_F(MenusTest, CommandsAreRegistered) {
  // Registers the setup commands. CONFIGEMU then opens the emulation menu, where one 't' steps the
  // emulation to 2.
  setup::install();
  EXPECT_TRUE(core::hasCommand("CONFIG"));
  EXPECT_TRUE(core::hasCommand("CONFIGEMU"));
  EXPECT_TRUE(core::hasCommand("PORTCONFIG"));
  press({'t', Esc});
  core::RunCommand("CONFIGEMU");
  EXPECT_EQ(cfg.files.emulation, 2);
  EXPECT_EQ(con->keysQueued(), 0u);
}

TEST_F(MenusTest, ConfigCommandAppliesWhatTheMenusChanged) {
  setup::install();
  config::saveConfig();
  // A 24-row terminal screen, so a rebuild without the status line shows up as 25 rows.
  ui::terminalScreen().Create(24);
  // Terminal menu: status line off, then "Save configuration".
  press({Right, Enter, 'l', Esc, Esc, Enter});
  core::RunCommand("CONFIG");
  EXPECT_EQ(con->keysQueued(), 0u);
  EXPECT_EQ(cfg.screen.statusLine, 0);
  EXPECT_EQ(ui::terminalScreen().rows(), 25) << "the screen rebuilt without the status line";
  // Reloading shows the change was saved to the file as well as applied in memory.
  config::loadConfig();
  EXPECT_EQ(cfg.screen.statusLine, 0);
}

}  // namespace
}  // namespace menustest
