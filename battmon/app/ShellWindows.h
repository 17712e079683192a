#pragma once
// The windows the main window opens, behind one interface: the program opens the real ones,
// tests record which one was asked for. Every call returns after the window has closed.
#include <string>

class QWidget;

namespace bm {

class TfrmMainForm;

enum class ShellWindow {
    Login,
    About,
    Exit,
    GroupPicker,
    UserInfo,
    TSBatteryGroup,
    InfoMonitor,
    History,
    SingleRSTHistory,
    GroupVolCurrentHistory,
    BatCapRecord,
    BatCapRecordVtl,
    MonthReport,
    EventOrder,
    AlarmRecord,
    TmprHistory,
    IntercellHistory,
    RSTMonitor,
    CapMonitor,
    SelectedPath,
    AlarmJournal,
    CollectStatus,
    BatteryHealth,
};
const char* shellWindowName(ShellWindow w);

class ShellWindows {
public:
    virtual ~ShellWindows() = default;
    // Shows the window modally on top of `main`; true when it was closed with its OK (the login:
    // a user logged in; the exit confirmation: "确定").
    virtual bool open(ShellWindow w, TfrmMainForm& main) = 0;
    // False for a window this build does not have yet: opening it shows nothing.
    virtual bool built(ShellWindow) const { return true; }
    // Starts the register tool from the program folder without waiting for it.
    virtual bool startUnittool(TfrmMainForm& main) = 0;
};

// The windows of this build (those still missing only note that they are missing).
ShellWindows& defaultShellWindows();

}  // namespace bm
