// Where a received file lands: the one decision every way of receiving goes through (the
// built-in engines, and the files an outside protocol program left in its staging folder). A
// received file never takes a name qx reads as its own (settings, key sets, definitions,
// scripts) and never replaces a file that exists: such a name is replaced by the next free
// candidate of a renaming rule.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace xfer {

// True when a file of this name (any case, no directory) is one qx reads as settings, key sets,
// definitions or scripts: QX.CFG, QX.MAC, QX.MHF, KEYLIST, QX.XLT, QX.MDM, VT102.EMU,
// SEAMLESS.CFG, QX.DEF, QMODEM.PRE, any *.EXT, any script (*.CMD, *.REX, *.REXX), and the
// configured names set with setConfiguredOwnNames.
bool isOwnFileName(const std::string& name);

// The file names the configuration gives (the phone book, the macro file and its help file,
// the translation tables); only their last parts count.
void setConfiguredOwnNames(const std::vector<std::string>& names);

// A renaming rule: the next candidate for name, with a counter the rule moves on (starting at
// 1). The same candidate twice in a row ends the search.
using RenameRule = std::function<std::string(const std::string& name, int& n)>;
// The rename pattern of the Zmodem receiver ("%f.%1e%n" and the like).
RenameRule patternRule(const std::string& pattern);
// The Ymodem receiver's rule: the name's last character replaced by '0', '1', ... '9'.
RenameRule lastDigitRule();

// What landingName decided.
struct Landing {
  std::string name;      // the name the file gets in the directory; empty: no free name
  bool ownName = false;  // the name offered is one qx reads as its own
  bool taken = false;    // something of that name exists in the directory
  bool renamed() const { return ownName || taken; }
};

// The name under which a received file called name (already without any directory part) lands
// in dir: name itself when it is free and not qx's own, else the first candidate of rule that
// is both. Anything that exists under a name (a file, a link, a directory) takes it.
Landing landingName(const std::string& dir, const std::string& name, const RenameRule& rule);

// Creates the file dir/name for writing: never through a link, never over something that
// exists. The descriptor, or -1.
int createLanded(const std::string& dir, const std::string& name);

// Moves the file at from into dir under name without replacing anything there; false when that
// name was taken meanwhile or the move failed.
bool moveLanded(const std::string& from, const std::string& dir, const std::string& name);

// A fresh private folder (mode 700) inside dir for an outside program to receive into; empty
// when none can be made.
std::string makeStagingFolder(const std::string& dir);

// One file an outside program left in its staging folder: its name there, and the name it
// landed under (empty when it could not land and was removed).
struct LandedFile {
  std::string received;
  std::string landedAs;
};
// Moves every regular file below staging (at any depth, links never followed) into dir under
// landingName with renamePattern, then removes staging and everything else in it.
std::vector<LandedFile> landStagedFiles(const std::string& staging, const std::string& dir,
                                        const std::string& renamePattern);

}  // namespace xfer
