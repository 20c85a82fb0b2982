#pragma once

#include "src/HDC.h"
#include "src/HGUI.h"
#include "src/HImageList.h"
#include "src/HList.h"
#include "src/HWnd.h"

#include <QMenu>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <mutex>
#include <vector>

class QAction;

class QScrollBar;

namespace velmora {

// Notices of the group list (the numbers its owners know them by).
constexpr int WM_GROUP_CLICK = 0x0634;
constexpr int WM_GROUP_DBLCLK = 0x0636;
constexpr int WM_GROUP_RCLICK = 0x0638;
constexpr int WM_GROUP_REMOVED = 0x0804;

// One row of the group list.
class CHGroup {
public:
    static constexpr int kVisible = 0x01;
    static constexpr int kSelected = 0x02;
    static constexpr int kActive = 0x04;

    virtual ~CHGroup() = default;

    bool IsVisible() const { return (m_flags & kVisible) != 0; }
    bool IsSelected() const { return (m_flags & kSelected) != 0; }

    int m_state = -1;                 // the owner's state code: icon and caption prefix
    int m_flags = kVisible | kActive; // only the selected bit changes after creation
    int m_height = 0;                 // set by the layout
    QString m_key;                    // compared exactly
    QString m_caption;                // the key is shown when empty
};

class CHGroupList : public CHList<CHGroup> {};

// What a click notice carries: a copy of the row as it was when the notice went out, so the
// receiver never holds a row that another change may delete.
struct GroupNotice {
    int index = -1;
    QString key;
    QString caption;
    int state = -1;
};

// The text a row shows: its state's prefix with the caption, or with the key when that is empty.
QString GroupDisplayText(int state, const QString& key, const QString& caption);

// Owner-drawn list of rows keyed by text (a visitor id), with a state icon, a caption with a state
// prefix and a blue band on the selected row; its own scroll bar; click notices; a context menu; a
// tool tip with the row's key; and a sweep of rows whose visitors have ended.
//
// Threads: every change of the rows runs on the thread that owns the window. A change asked for on
// another thread is queued there whole (changes from one thread keep their order) and its result
// then only says it was queued (1). Reads take the lock and work on any thread; a CHGroup* they
// return is valid on the window's thread until a row is removed.
class CHGroupCtrl : public CHWnd, public CHGUI {
    Q_OBJECT

public:
    static constexpr int kScrollBarId = 1001;
    static constexpr int kScrollBarWidth = 16;
    static constexpr int kRowHeight = 24;
    static constexpr int kIconCellHeight = 24;
    static constexpr int kLineStep = 28;
    static constexpr uint32_t kSelectionColor = 0x00CD8D36;
    static constexpr uint32_t kSelectedTextColor = 0x00FFFFFF;
    static constexpr int kBackgroundAlphaSpread = 130;
    enum HitPart { kHitNone = 0, kHitRow = 2, kHitIcon = 11 };

    CHGroupCtrl();
    ~CHGroupCtrl() override;

    // Row operations; the keyed ones act on the first row with the key.
    int AddGroup(const QString& key, const QString& caption, int state); // no repaint
    CHGroup* FindGroup(const QString& key);
    int FindGroupIndex(const QString& key) const;
    CHGroup* GetGroup(int index);
    int GetGroupCount() const;
    int SetGroupCaption(const QString& key, const QString& caption); // refreshes
    int SetGroupState(const QString& key, int state);                // no repaint
    int RemoveGroup(const QString& key);                             // refreshes
    int SelectGroup(int index);                                      // no repaint
    int SelectGroupByKey(const QString& key);                        // every row with the key
    void RefreshGroups();
    // Removes every row whose visitor is on the site without conversation, invited, refused,
    // ended or gone; each removal is posted as GroupRemoved(key).
    void RemoveEndedGroups();

    void SetRowIcons(CHImageList* icons) { m_rowIcons = icons; } // not owned, indexed by state
    void SetGroupMenu(QMenu* menu) { m_groupMenu = menu; }       // not owned
    // Shows the group menu at `point` (client coordinates); the chosen action, none without menu.
    QAction* TrackGroupMenu(const QPoint& point);
    // Sends a click notice (WM_GROUP_CLICK, _DBLCLK or _RCLICK) about row `index`. 1 sent; 0 for
    // no such row or another message.
    int NotifyGroup(int index, int message);

    int ScrollOffset() const { return m_scrollOffset; }

signals:
    void GroupClicked(const velmora::GroupNotice& notice);
    void GroupDoubleClicked(const velmora::GroupNotice& notice);
    void GroupRightClicked(const velmora::GroupNotice& notice);
    void GroupRemoved(const QString& key);

protected:
    int OnCreate() override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    struct RowTool {
        QRect rect;
        QString key;
    };

    bool OnOwnThread() const;
    template <class F> void PostToOwnThread(F&& call);

    void CreateScrollBar();
    void UpdateScrollBar();
    bool IsScrollBarShown() const;
    int MaxScrollOffset() const;
    void ComputeLayout();
    int GetTotalHeight() const;
    QRect GetListRect() const;
    QRect GetScrolledRect() const;
    QRect GetGroupRect(const CHGroup& group, int runningTop) const;

    void BuildBackground(const QRect& rect);
    bool Paint(QPainter* dc, const QRect& rect);
    void DrawGroups(QPainter* dc, const QRect& clip);
    void DrawGroup(QPainter* dc, const QRect& rowRect, const CHGroup& group);

    int HitTest(const QPoint& point);
    int HitTestGroup(const QPoint& point, QRect* rowRect) const;
    int HitTestPart(const QPoint& point, const QRect& rowRect) const;
    void UpdateHover(const QPoint& point);
    void ResetHit();
    int FindIndexLocked(const QString& key) const;

    CHDC m_background;
    struct BackgroundLook {
        QRect rect;
        qreal pixelRatio = 0;
        uint32_t color = 0;
        int brightness = 0;
        bool operator==(const BackgroundLook&) const = default;
    };
    BackgroundLook m_backgroundLook; // what m_background was built for
    CHGroupList m_groups;
    mutable std::recursive_mutex m_lock; // guards m_groups; taken before the visitor table's lock

    int m_hitGroup = -1;
    QRect m_hitRect;
    int m_hitPart = kHitNone;
    int m_hoverGroup = -1;
    int m_hoverPart = kHitNone;

    QScrollBar* m_scrollBar = nullptr;
    int m_scrollOffset = 0;
    int m_totalHeight = 0;

    CHImageList* m_rowIcons = nullptr;
    QPointer<QMenu> m_groupMenu;
    std::vector<RowTool> m_tools; // rebuilt at each paint
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::GroupNotice)
