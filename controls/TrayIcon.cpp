/*
 * Keeps a registry of tray icons keyed by window and identifier, with their recorded state, and
 * mirrors each into a QSystemTrayIcon when the desktop has a notification area. Add, modify and
 * delete requests, including blink steps, go through ShellNotifyIcon. Blink timers are owned here
 * by id, while the records they animate are found through TrayBlinkMap, which the owner fills.
 * Starting or stopping any timer updates the flashing flag of every entry, and a post routine
 * frees icons and timers before the application object goes.
 */
#include "controls/TrayIcon.h"

#include "controls/Resources.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QTimer>

namespace velmora {

namespace {

struct TrayEntry {
    TrayState state;
    NotifyIconData data; // as last shown: an icon made later gets its picture, tip and callback
    std::unique_ptr<QSystemTrayIcon> icon; // only where the desktop has a notification area
};

using TrayKey = std::pair<QWidget*, int>;

// Declared ahead so that ReleaseQtObjects can reach both maps.
std::map<TrayKey, TrayEntry>& Entries();
std::map<int, std::unique_ptr<QTimer>>& FlashTimers();

// Icons and timers are Qt objects: they go before the application object does.
void ReleaseQtObjects() {
    for (auto& [key, entry] : Entries())
        entry.icon.reset();
    FlashTimers().clear();
}

// Runs on each access of either map; the static flag registers the post routine once.
void RegisterCleanup() {
    static bool registered = false;
    if (!registered) {
        registered = true;
        qAddPostRoutine(ReleaseQtObjects);
    }
}

std::map<TrayKey, TrayEntry>& Entries() {
    static std::map<TrayKey, TrayEntry> entries;
    RegisterCleanup();
    return entries;
}

std::map<int, std::unique_ptr<QTimer>>& FlashTimers() {
    static std::map<int, std::unique_ptr<QTimer>> timers;
    RegisterCleanup();
    return timers;
}

void UpdateFlashing() {
    // Flashing is global: any running timer marks every entry as flashing, whichever record it
    // blinks.
    const bool flashing = !FlashTimers().empty();
    for (auto& [key, entry] : Entries())
        entry.state.flashing = flashing;
}

std::unique_ptr<QSystemTrayIcon> MakeSystemIcon(const NotifyIconData& data);

std::optional<bool>& TrayAvailableOverride();

void Show(TrayEntry& entry, const NotifyIconData& data) {
    entry.data = data;
    entry.state.visible = true;
    entry.state.iconId = data.iconId;
    entry.state.tip = data.tip;
    if (!entry.icon)
        entry.icon = MakeSystemIcon(data); // a notification area that appeared since the icon was added
    // A test's notification area holds the icon as the desktop's would.
    entry.state.shown = entry.state.shown || entry.icon || TrayAvailableOverride().value_or(false);
    if (!entry.icon)
        return;
    entry.icon->setIcon(LoadIconResource(data.iconId));
    entry.icon->setToolTip(data.tip);
    entry.icon->show();
}

std::optional<bool>& TrayAvailableOverride() {
    static std::optional<bool> available;
    return available;
}

std::unique_ptr<QSystemTrayIcon> MakeSystemIcon(const NotifyIconData& data) {
    // Under a test override no system icon is made, even when a notification area exists.
    if (TrayAvailableOverride().has_value() || !QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    auto icon = std::make_unique<QSystemTrayIcon>();
    // id and callback are captured by value, so a later Modify with another callback does not
    // reach this connection.
    const int id = data.id;
    auto callback = data.callback;
    QObject::connect(icon.get(), &QSystemTrayIcon::activated, icon.get(),
                     [id, callback](QSystemTrayIcon::ActivationReason reason) {
                         if (!callback)
                             return;
                         // Reasons other than these three, such as a middle click, are dropped.
                         if (reason == QSystemTrayIcon::Trigger)
                             callback(id, TrayMouse::LeftButtonDown);
                         else if (reason == QSystemTrayIcon::Context)
                             callback(id, TrayMouse::RightButtonDown);
                         else if (reason == QSystemTrayIcon::DoubleClick)
                             callback(id, TrayMouse::LeftDoubleClick);
                     });
    return icon;
}

// The tip rule: only texts that fit the 128-character field with its terminator are used.
bool TipFits(const QString& tip) {
    // With a capacity of 128, a 126-character tip is used and a 127-character one is not.
    return tip.size() < kTrayTipCapacity - 1;
}

} // namespace

bool IsTrayAvailable() {
    if (const std::optional<bool>& forced = TrayAvailableOverride())
        return *forced;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SetTrayAvailableForTesting(std::optional<bool> available) {
    TrayAvailableOverride() = available;
}

bool ShellNotifyIcon(TrayMessage message, const NotifyIconData& data) {
    auto& entries = Entries();
    const TrayKey key{data.window, data.id};
    auto it = entries.find(key);
    switch (message) {
    case TrayMessage::Add: {
        // Adding an existing key fails and leaves its entry untouched.
        if (it != entries.end())
            return false;
        TrayEntry& entry = entries[key];
        Show(entry, data);
        UpdateFlashing();
        return true;
    }
    case TrayMessage::Modify:
        if (it == entries.end())
            return false;
        // Every accepted modify counts, blink steps included.
        ++it->second.state.modifications;
        Show(it->second, data);
        return true;
    case TrayMessage::Delete:
        if (it == entries.end())
            return false;
        // Erasing the entry destroys its system icon with it.
        entries.erase(it);
        return true;
    }
    return false;
}

bool ShowTrayIconNow(QWidget* window, int id) {
    const auto it = Entries().find(TrayKey{window, id});
    if (it == Entries().end() || !IsTrayAvailable())
        return false;
    TrayEntry& entry = it->second;
    // Only an entry never shown tries again, using the data last passed in.
    if (!entry.state.shown)
        Show(entry, entry.data);
    // Without a system icon, as under a test override, the recorded flag alone answers.
    return entry.state.shown && (!entry.icon || entry.icon->isVisible());
}

TrayState TrayIconState(QWidget* window, int id) {
    const auto it = Entries().find(TrayKey{window, id});
    return it == Entries().end() ? TrayState{} : it->second.state;
}

void AddTrayIcon(QWidget* window, std::function<void(int, TrayMouse)> callback, NotifyIconData& data,
                 const QString& tip, int id) {
    data.window = window;
    data.id = id;
    data.iconId = id;
    data.callback = std::move(callback);
    // A tip that is too long is dropped, not cut.
    data.tip = TipFits(tip) ? tip : QString();
    ShellNotifyIcon(TrayMessage::Add, data);
}

bool ModifyTrayTip(NotifyIconData& data, const QString& tip) {
    if (TipFits(tip))
        data.tip = tip;
    return ShellNotifyIcon(TrayMessage::Modify, data);
}

bool DeleteTrayIcon(QWidget* window) {
    NotifyIconData data;
    data.window = window;
    data.id = kTrayIconId;
    return ShellNotifyIcon(TrayMessage::Delete, data);
}

std::map<int, CTray*>& TrayBlinkMap() {
    static std::map<int, CTray*> map;
    return map;
}

void FlashTrayTimerProc(int timerId) {
    const auto it = TrayBlinkMap().find(timerId);
    if (it == TrayBlinkMap().end() || it->second == nullptr)
        return;
    CTray& tray = *it->second;
    // With the toggle starting false, the first tick shows icon A and the next one icon B.
    tray.toggle = !tray.toggle;
    tray.data.iconId = tray.toggle ? tray.iconA : tray.iconB;
    // If the record's icon was never added, the modify fails and only the toggle changes.
    ShellNotifyIcon(TrayMessage::Modify, tray.data);
}

int SetTrayFlashTimer(std::chrono::milliseconds period) {
    // Identifiers count up from 1 and are not reused.
    static int lastId = 0;
    const int id = ++lastId;
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(period);
    // The lambda holds only the id and looks the record up on each tick, so a tick without a
    // record does nothing.
    QObject::connect(timer.get(), &QTimer::timeout, [id] { FlashTrayTimerProc(id); });
    timer->start();
    // The map owns the timer; erasing it in KillTrayFlashTimer deletes and stops it.
    FlashTimers()[id] = std::move(timer);
    UpdateFlashing();
    return id;
}

void KillTrayFlashTimer(int timerId) {
    FlashTimers().erase(timerId);
    UpdateFlashing();
}

} // namespace velmora
