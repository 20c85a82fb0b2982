#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWidget;

namespace velmora {

// The program's icon in the notification area. Its identifier is also the id of the icon resource
// shown first.
constexpr int kTrayIconId = 128;
// The tip holds 128 characters with its terminator: texts of 127 characters or more are not used.
constexpr int kTrayTipCapacity = 128;
// Period of the blinking icon.
constexpr std::chrono::milliseconds kTrayFlashInterval{500};

// What the mouse did on the icon, as the owner's callback receives it.
enum class TrayMouse { LeftButtonDown, RightButtonDown, LeftDoubleClick };

// The icon record: filled by AddTrayIcon, kept by the owner for later changes.
struct NotifyIconData {
    QWidget* window = nullptr;
    int id = 0;
    int iconId = 0; // the icon resource shown
    QString tip;
    std::function<void(int id, TrayMouse mouse)> callback; // runs on the UI thread
};

enum class TrayMessage { Add, Modify, Delete };

// The icon as the notification area holds it. The program shows it with QSystemTrayIcon where the
// desktop has a notification area; the state is recorded in every case, so tests read it.
struct TrayState {
    bool visible = false;
    int iconId = 0;
    QString tip;
    bool flashing = false; // a blink timer is running
    int modifications = 0;
    bool shown = false; // in a notification area: false while the desktop has had none since the add
};

// Whether the desktop shows a notification area now (it may appear or go while the program runs).
bool IsTrayAvailable();
// Tests: answer `available` instead of asking the desktop; nullopt asks it again.
void SetTrayAvailableForTesting(std::optional<bool> available);

// Adds, changes or removes the icon of a record; false when the platform refuses (adding an icon
// that exists, changing or removing one that does not). UI thread only.
bool ShellNotifyIcon(TrayMessage message, const NotifyIconData& data);

// Puts the icon of `window` with identifier `id` into the notification area now when it is not there
// yet (an area that appeared since the icon was added); true only when the icon is shown there. False
// without an icon or while the desktop has no notification area. UI thread only.
bool ShowTrayIconNow(QWidget* window, int id = kTrayIconId);

// The recorded state of the icon of `window` with identifier `id` (not visible when there is none).
TrayState TrayIconState(QWidget* window, int id = kTrayIconId);

// Fills `data` (window, identifier, callback, the icon of that identifier, the tip) and adds the icon.
// A tip of 127 characters or more is not used: the icon gets an empty tip.
void AddTrayIcon(QWidget* window, std::function<void(int, TrayMouse)> callback, NotifyIconData& data,
                 const QString& tip, int id);
// Sets the record's tip and changes the icon; a tip of 127 characters or more keeps the previous one.
bool ModifyTrayTip(NotifyIconData& data, const QString& tip);
// Removes the icon with identifier 128 of `window`.
bool DeleteTrayIcon(QWidget* window);

// The blink record: icon A shows while the toggle is set, icon B while it is clear.
struct CTray {
    NotifyIconData data;
    int iconA = 0;
    int iconB = 0;
    bool toggle = false;
};

// Blink timers by identifier, to the record each one animates (not owned). UI thread only.
std::map<int, CTray*>& TrayBlinkMap();

// One blink step for a timer: flips its record's toggle and shows icon A or B. A timer without a
// record is ignored.
void FlashTrayTimerProc(int timerId);

// Starts a timer that calls FlashTrayTimerProc with its identifier every `period`; the owner enters
// the identifier with its record in TrayBlinkMap(). Returns the identifier (above 0).
int SetTrayFlashTimer(std::chrono::milliseconds period = kTrayFlashInterval);
// Stops the timer; the owner removes its identifier from the map.
void KillTrayFlashTimer(int timerId);

} // namespace velmora
