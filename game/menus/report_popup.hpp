#pragma once
// The report popup the options' support button opens: the player picks the
// kind of problem (a bug, lost content, a crash, something else) and OK
// writes it to the log, with the build's version, so that the log file the
// player sends along says what went wrong. No report leaves the machine.

#include <string>

namespace zq {

class MenuScreen;
class ZView;

/// Opens the report popup over `screen`; returns it (none when the layout is
/// missing).
ZView* open_report_popup(MenuScreen& screen);

}  // namespace zq
