/*
 * A custom-painted list of rows with a vertical scroll bar; each row has a visitor key, a caption
 * and a state. Calls that change rows from another thread are queued to the widget's own thread,
 * and m_lock guards the row collection on each access. RefreshGroups recomputes row heights, the
 * scroll range and the cached background, then repaints. Painting blits the background and the
 * rows into an off-screen buffer, copies that to the screen in one step and records each row's
 * text area for tool tips. Mouse input hit-tests at the event's point, selects the row and emits
 * click signals carrying a copy of the row.
 */
#include "src/HGroupCtrl.h"

#include "controls/WinColor.h"
#include "src/GroupVisitorState.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QThread>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

namespace velmora {

QString GroupDisplayText(int state, const QString& key, const QString& caption) {
    // An empty caption falls back to the key, so state 2 with no caption and key "a" gives the
    // new-message tag followed by "a". Other states get no tag.
    const QString& text = caption.isEmpty() ? key : caption;
    switch (state) {
    case 0:
        return QStringLiteral("[对话] ") + text;
    case 1:
        return QStringLiteral("[结束] ") + text;
    case 2:
        return QStringLiteral("[新消息] ") + text;
    default:
        return text;
    }
}

namespace {

// Visitor states whose rows the sweep removes: on the site without conversation (0), being invited
// (1, 12), refused (2), ended (4) and gone (5).
bool IsEndedState(int state) {
    return state == 0 || state == 1 || state == 2 || state == 4 || state == 5 || state == 12;
}

} // namespace

CHGroupCtrl::CHGroupCtrl() {
    // Registered so the click signals can carry GroupNotice over queued connections.
    qRegisterMetaType<GroupNotice>();
    setMouseTracking(true);
    // Paint copies a full buffer over the whole client area, so Qt need not clear the widget
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CHGroupCtrl::~CHGroupCtrl() = default;

bool CHGroupCtrl::OnOwnThread() const {
    return QThread::currentThread() == thread();
}

template <class F> void CHGroupCtrl::PostToOwnThread(F&& call) {
    // The call runs later in the event loop of this object's thread; callers that post return 1 at
    // once, before the call has taken effect.
    QMetaObject::invokeMethod(this, std::forward<F>(call), Qt::QueuedConnection);
}

// ---- rows ----

int CHGroupCtrl::FindIndexLocked(const QString& key) const {
    // Linear scan; with repeated keys the first row wins. The caller must hold m_lock.
    for (int i = 0; i < m_groups.GetCount(); ++i) {
        if (m_groups.GetAt(i)->m_key == key)
            return i;
    }
    return -1;
}

int CHGroupCtrl::AddGroup(const QString& key, const QString& caption, int state) {
    if (!OnOwnThread()) {
        PostToOwnThread([this, key, caption, state] { AddGroup(key, caption, state); });
        return 1;
    }
    std::lock_guard lock(m_lock);
    // No check for an existing key here, so a second row with the same key can be added.
    CHGroup* group = m_groups.New();
    if (!group)
        return 0;
    group->m_key = key;
    group->m_caption = caption;
    group->m_state = state;
    return 1;
}

CHGroup* CHGroupCtrl::FindGroup(const QString& key) {
    std::lock_guard lock(m_lock);
    // A missing key gives index -1, which is passed to GetAt as it stands.
    return m_groups.GetAt(FindIndexLocked(key));
}

int CHGroupCtrl::FindGroupIndex(const QString& key) const {
    std::lock_guard lock(m_lock);
    return FindIndexLocked(key);
}

CHGroup* CHGroupCtrl::GetGroup(int index) {
    std::lock_guard lock(m_lock);
    return m_groups.GetAt(index);
}

int CHGroupCtrl::GetGroupCount() const {
    std::lock_guard lock(m_lock);
    return m_groups.GetCount();
}

int CHGroupCtrl::SetGroupCaption(const QString& key, const QString& caption) {
    if (!OnOwnThread()) {
        PostToOwnThread([this, key, caption] { SetGroupCaption(key, caption); });
        return 1;
    }
    {
        std::lock_guard lock(m_lock);
        CHGroup* group = m_groups.GetAt(FindIndexLocked(key));
        if (!group)
            return 0;
        group->m_caption = caption;
    }
    // The lock is released first, because RefreshGroups takes m_lock again inside ComputeLayout
    // and GetTotalHeight.
    RefreshGroups();
    return 1;
}

int CHGroupCtrl::SetGroupState(const QString& key, int state) {
    if (!OnOwnThread()) {
        PostToOwnThread([this, key, state] { SetGroupState(key, state); });
        return 1;
    }
    std::lock_guard lock(m_lock);
    CHGroup* group = m_groups.GetAt(FindIndexLocked(key));
    if (!group)
        return 0;
    // Only the state changes; row heights and the background are not recomputed here.
    group->m_state = state;
    return 1;
}

int CHGroupCtrl::RemoveGroup(const QString& key) {
    if (!OnOwnThread()) {
        PostToOwnThread([this, key] { RemoveGroup(key); });
        return 1;
    }
    {
        std::lock_guard lock(m_lock);
        if (!m_groups.RemoveAt(FindIndexLocked(key)))
            return 0;
    }
    RefreshGroups();
    return 1;
}

int CHGroupCtrl::SelectGroup(int index) {
    if (!OnOwnThread()) {
        PostToOwnThread([this, index] { SelectGroup(index); });
        return 1;
    }
    std::lock_guard lock(m_lock);
    CHGroup* chosen = m_groups.GetAt(index);
    if (!chosen)
        return 0;
    for (int i = 0; i < m_groups.GetCount(); ++i)
        m_groups.GetAt(i)->m_flags &= ~CHGroup::kSelected;
    chosen->m_flags |= CHGroup::kSelected;
    return 1;
}

int CHGroupCtrl::SelectGroupByKey(const QString& key) {
    if (!OnOwnThread()) {
        PostToOwnThread([this, key] { SelectGroupByKey(key); });
        return 1;
    }
    std::lock_guard lock(m_lock);
    for (int i = 0; i < m_groups.GetCount(); ++i) {
        CHGroup* group = m_groups.GetAt(i);
        // Every row with the key is marked and the rest are cleared; an unknown key clears the
        // selection and still returns 1.
        if (group->m_key == key)
            group->m_flags |= CHGroup::kSelected;
        else
            group->m_flags &= ~CHGroup::kSelected;
    }
    return 1;
}

void CHGroupCtrl::RemoveEndedGroups() {
    if (!OnOwnThread()) {
        PostToOwnThread([this] { RemoveEndedGroups(); });
        return;
    }
    {
        std::lock_guard lock(m_lock);
        int i = 0;
        while (i < m_groups.GetCount()) {
            const QString key = m_groups.GetAt(i)->m_key;
            // Asked with m_lock held, keeping the list's lock before the table's; a visitor the
            // table lacks gives -1, which is not an ended state, so its row stays.
            if (!IsEndedState(GroupVisitorState(key))) {
                ++i;
                continue;
            }
            // Posted, not sent: the receiver runs after the sweep, when the rows are settled.
            QMetaObject::invokeMethod(
                this, [this, key] { emit GroupRemoved(key); }, Qt::QueuedConnection);
            m_groups.RemoveAt(i); // the next row moves into slot i and is examined next
        }
    }
    // One refresh for the whole sweep, after the lock is released.
    RefreshGroups();
}

int CHGroupCtrl::NotifyGroup(int index, int message) {
    // Other messages are rejected before the thread check, so they are never posted.
    if (message != WM_GROUP_CLICK && message != WM_GROUP_DBLCLK && message != WM_GROUP_RCLICK)
        return 0;
    if (!OnOwnThread()) {
        PostToOwnThread([this, index, message] { NotifyGroup(index, message); });
        return 1;
    }
    GroupNotice notice;
    {
        std::lock_guard lock(m_lock);
        const CHGroup* group = m_groups.GetAt(index);
        if (!group)
            return 0;
        // The row is copied under the lock, so the signal carries values that stay valid if the
        // row is removed later.
        notice = GroupNotice{index, group->m_key, group->m_caption, group->m_state};
    }
    // Sent without the lock, so the receiver may change rows and ask the visitor table.
    if (message == WM_GROUP_CLICK)
        emit GroupClicked(notice);
    else if (message == WM_GROUP_DBLCLK)
        emit GroupDoubleClicked(notice);
    else
        emit GroupRightClicked(notice);
    return 1;
}

QAction* CHGroupCtrl::TrackGroupMenu(const QPoint& point) {
    if (!m_groupMenu)
        return nullptr;
    // Blocks in a local event loop until the menu closes; returns the chosen action, or null when
    // the menu is dismissed or no menu is set.
    return m_groupMenu->exec(mapToGlobal(point));
}

// ---- layout and scroll bar ----

int CHGroupCtrl::OnCreate() {
    CreateScrollBar();
    return 0;
}

void CHGroupCtrl::CreateScrollBar() {
    // A second call keeps the existing bar.
    if (m_scrollBar)
        return;
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setObjectName(QStringLiteral("scrollBar%1").arg(kScrollBarId));
    m_scrollBar->setGeometry(width() - kScrollBarWidth, 0, kScrollBarWidth, height());
    m_scrollBar->setSingleStep(kLineStep);
    // The filter lets wheel events over the bar scroll by the list's own step.
    m_scrollBar->installEventFilter(this);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int position) {
        // Code that sets the value does so under a signal blocker, so this runs when the user
        // drags or clicks the bar.
        if (position != m_scrollOffset) {
            m_scrollOffset = position;
            update();
        }
    });
    m_scrollBar->show();
}

bool CHGroupCtrl::IsScrollBarShown() const {
    return m_scrollBar && !m_scrollBar->isHidden();
}

QRect CHGroupCtrl::GetListRect() const {
    QRect list = rect();
    if (IsScrollBarShown())
        list.setWidth(std::max(0, list.width() - kScrollBarWidth));
    return list;
}

QRect CHGroupCtrl::GetScrolledRect() const {
    QRect scrolled = GetListRect();
    // Raising the top by the offset, e.g. to -30 at offset 30, keeps the bottom where the list
    // ends.
    scrolled.setTop(scrolled.top() - m_scrollOffset);
    return scrolled;
}

QRect CHGroupCtrl::GetGroupRect(const CHGroup& group, int runningTop) const {
    // A hidden row gets an empty rect, whose zero height leaves runningTop where it was.
    if (!group.IsVisible())
        return QRect();
    const QRect list = GetListRect();
    // runningTop is in content coordinates; subtracting the offset gives widget coordinates.
    return QRect(list.left(), runningTop - m_scrollOffset, list.width(), group.m_height);
}

void CHGroupCtrl::ComputeLayout() {
    std::lock_guard lock(m_lock);
    for (int i = 0; i < m_groups.GetCount(); ++i) {
        CHGroup* group = m_groups.GetAt(i);
        // Heights must be set before GetTotalHeight and the paint and hit-test walks add them up.
        group->m_height = group->IsVisible() ? kRowHeight : 0;
    }
}

int CHGroupCtrl::GetTotalHeight() const {
    std::lock_guard lock(m_lock);
    int total = 0;
    for (int i = 0; i < m_groups.GetCount(); ++i) {
        const CHGroup* group = m_groups.GetAt(i);
        if (group->IsVisible())
            total += group->m_height;
    }
    return total;
}

// The scroll range runs from 0 to the total height with a page of the list's height, so the
// largest offset is total - page + 1.
int CHGroupCtrl::MaxScrollOffset() const {
    // Example: a total of 300 and a list of 200 give 101.
    return std::max(0, m_totalHeight - GetListRect().height() + 1);
}

void CHGroupCtrl::UpdateScrollBar() {
    if (!m_scrollBar)
        return;
    m_scrollBar->setGeometry(width() - kScrollBarWidth, 0, kScrollBarWidth, height());
    m_totalHeight = GetTotalHeight();
    const int listHeight = GetListRect().height();
    // Blocks valueChanged so setting the range and value does not re-enter the slot;
    // m_scrollOffset is set here directly.
    const QSignalBlocker blocker(m_scrollBar);
    // Content shorter than the list needs no bar, and the offset returns to 0 so rows start at the
    // top.
    if (m_totalHeight < listHeight) {
        m_scrollBar->hide();
        m_scrollOffset = 0;
    } else {
        m_scrollBar->show();
        const int page = GetListRect().height();
        // Example: after the content shrinks, an offset of 150 with a maximum of 101 is clamped to
        // 101.
        m_scrollOffset = std::clamp(m_scrollOffset, 0, MaxScrollOffset());
        m_scrollBar->setRange(0, MaxScrollOffset());
        m_scrollBar->setPageStep(page);
        m_scrollBar->setValue(m_scrollOffset);
    }
    update();
}

void CHGroupCtrl::RefreshGroups() {
    if (!OnOwnThread()) {
        PostToOwnThread([this] { RefreshGroups(); });
        return;
    }
    // Order matters: heights feed the total, the total sets the bar, and the bar's visibility sets
    // the list width that hit tests use.
    ComputeLayout();
    UpdateScrollBar();
    BuildBackground(rect());
    update();
}

// ---- painting ----

void CHGroupCtrl::BuildBackground(const QRect& rect) {
    // The gradient depends on the size, the pixel ratio and the colours only: a row that changes
    // (every chat line does) does not blend it again.
    const BackgroundLook look{rect, devicePixelRatioF(), m_backgroundColor, m_brightness};
    if (m_background.IsValid() && m_backgroundLook == look)
        return;
    // Cleared first so a failed rebuild is never taken as current later.
    m_backgroundLook = BackgroundLook{};
    if (!IsCreated() || rect.isEmpty() || !m_background.CreateBuffer(this, rect))
        return;
    {
        QPainter painter;
        if (!m_background.Begin(painter))
            return;
        // The painter's scope ends here, before BlendColorVertical writes the image's pixels
        // directly.
        FillBackground(&painter, QRect(QPoint(0, 0), rect.size()));
    }
    // Opacity runs from brightness plus the spread at the top to brightness minus it at the
    // bottom, each kept within 0..255.
    BlendColorVertical(m_background.Bitmap(), m_backgroundColor,
                       std::clamp(m_brightness + kBackgroundAlphaSpread, 0, 255),
                       std::clamp(m_brightness - kBackgroundAlphaSpread, 0, 255));
    m_backgroundLook = look;
}

void CHGroupCtrl::paintEvent(QPaintEvent*) {
    // DrawGroup adds one tool per drawn row, so the list starts empty on each paint.
    m_tools.clear();
    QPainter painter(this);
    Paint(&painter, rect());
}

bool CHGroupCtrl::Paint(QPainter* dc, const QRect& rect) {
    // The buffer takes the target's pixel ratio, font and background mode.
    CHDC buffer(dc, rect);
    if (!buffer.IsValid())
        return false;
    {
        QPainter painter;
        if (!buffer.Begin(painter))
            return false;
        CHDC::Blit(QRect(QPoint(0, 0), rect.size()), m_background, &painter);
        // Every row in the client area, not only the damaged part: the row tool tips are rebuilt here.
        DrawGroups(&painter, QRect(QPoint(0, 0), rect.size()));
    }
    // The buffer's painter has ended above, so the finished image reaches the screen in one copy.
    CHDC::Blit(rect, buffer, dc);
    return true;
}

void CHGroupCtrl::DrawGroups(QPainter* dc, const QRect& clip) {
    std::lock_guard lock(m_lock);
    if (m_groups.GetCount() == 0)
        return;
    const Qt::BGMode mode = dc->backgroundMode();
    // Text goes on the gradient without a box behind it; the caller's mode is restored after the
    // loop.
    dc->setBackgroundMode(Qt::TransparentMode);
    int runningTop = 0;
    for (int i = 0; i < m_groups.GetCount(); ++i) {
        const CHGroup& group = *m_groups.GetAt(i);
        const QRect rowRect = GetGroupRect(group, runningTop);
        // Every row adds its height, even outside the clip, so later rows keep their positions.
        runningTop += rowRect.height();
        if (rowRect.intersects(clip))
            DrawGroup(dc, rowRect, group);
    }
    dc->setBackgroundMode(mode);
}

void CHGroupCtrl::DrawGroup(QPainter* dc, const QRect& rowRect, const CHGroup& group) {
    const int y = rowRect.top();
    const QRect header(rowRect.left(), y, rowRect.width(), group.m_height);
    const QRect iconRect(QPoint(6, y + 1), QPoint(27, y + 22)); // 22x22: the 16x16 icon stretched
    // The text cell sits at x 40, 160 wide, centred in the row; at height kRowHeight its offset is
    // 0.
    const QRect textRect(40, y + (group.m_height - kRowHeight) / 2, 160, kRowHeight);

    if (group.IsSelected())
        DrawGradientPanel(dc, header, kSelectionColor, kSelectionColor);
    if (m_rowIcons)
        m_rowIcons->Draw(dc, group.m_state, iconRect);

    const QPen pen = dc->pen();
    dc->setPen(ColorFromColorRef(group.IsSelected() ? kSelectedTextColor : m_textColor));
    const QString text = GroupDisplayText(group.m_state, group.m_key, group.m_caption);
    dc->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                 dc->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    // The tip shows the full key that the elided text may cut off.
    m_tools.push_back(RowTool{textRect, group.m_key});
    dc->setPen(pen);
}

// ---- hit test and input ----

int CHGroupCtrl::HitTestGroup(const QPoint& point, QRect* rowRect) const {
    std::lock_guard lock(m_lock);
    int runningTop = 0;
    for (int i = 0; i < m_groups.GetCount(); ++i) {
        const CHGroup& group = *m_groups.GetAt(i);
        const QRect r = GetGroupRect(group, runningTop);
        runningTop += r.height();
        // rowRect must not be null; it is written only on a hit, and -1 means no visible row holds
        // the point.
        if (group.IsVisible() && r.contains(point)) {
            *rowRect = r;
            return i;
        }
    }
    return -1;
}

int CHGroupCtrl::HitTestPart(const QPoint& point, const QRect& rowRect) const {
    // The icon cell is a square of kIconCellHeight at the widget's left edge and the row's top,
    // tested before the row.
    if (QRect(0, rowRect.top(), kIconCellHeight, kIconCellHeight).contains(point))
        return kHitIcon;
    return rowRect.contains(point) ? kHitRow : kHitNone;
}

void CHGroupCtrl::ResetHit() {
    m_hitGroup = -1;
    m_hitRect = QRect();
    m_hitPart = kHitNone;
}

int CHGroupCtrl::HitTest(const QPoint& point) {
    ResetHit();
    // Points in the scroll bar's column fail here and leave the hit reset.
    if (!GetScrolledRect().contains(point))
        return kHitNone;
    m_hitGroup = HitTestGroup(point, &m_hitRect);
    if (m_hitGroup >= 0)
        m_hitPart = HitTestPart(point, m_hitRect);
    return m_hitPart;
}

// Hit-tests at the event's own point: a press or release need not follow a move (touch screens,
// synthetic input), and acting on the last move's row would pick the wrong one.
void CHGroupCtrl::UpdateHover(const QPoint& point) {
    HitTest(point);
    // Repaints only when the hovered row or part changes, not on every move.
    if (m_hitPart != m_hoverPart || m_hitGroup != m_hoverGroup) {
        m_hoverPart = m_hitPart;
        m_hoverGroup = m_hitGroup;
        update();
    }
}

void CHGroupCtrl::mouseMoveEvent(QMouseEvent* e) {
    UpdateHover(e->position().toPoint());
    e->accept();
}

void CHGroupCtrl::leaveEvent(QEvent* e) {
    // No row stays hovered once the pointer leaves; no repaint is requested here.
    ResetHit();
    m_hoverGroup = -1;
    m_hoverPart = kHitNone;
    CHWnd::leaveEvent(e);
}

void CHGroupCtrl::mousePressEvent(QMouseEvent* e) {
    // Focus is taken on the press; selection and notifications wait for the release.
    if (e->button() == Qt::LeftButton && !hasFocus())
        setFocus(Qt::MouseFocusReason);
    UpdateHover(e->position().toPoint());
    e->accept();
}

void CHGroupCtrl::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    const QPoint point = e->position().toPoint();
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)
        return;
    UpdateHover(point);
    const bool left = e->button() == Qt::LeftButton;
    if (m_hoverPart != kHitNone) {
        const int index = m_hitGroup;
        // Both run synchronously on this thread, so the click's receiver already sees the row
        // selected.
        SelectGroup(index);
        NotifyGroup(index, left ? WM_GROUP_CLICK : WM_GROUP_RCLICK);
        update();
    }
    // The menu opens anywhere in a list that has rows, also below the last row.
    if (!left && GetGroupCount() > 0)
        TrackGroupMenu(point);
}

void CHGroupCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() != Qt::LeftButton)
        return;
    UpdateHover(e->position().toPoint());
    // A double click notifies without changing the selection; the releases of the clicks before it
    // have selected already.
    if (m_hoverPart != kHitNone)
        NotifyGroup(m_hitGroup, WM_GROUP_DBLCLK);
}

void CHGroupCtrl::wheelEvent(QWheelEvent* e) {
    e->accept();
    const int delta = e->angleDelta().y();
    if (delta == 0 || !IsScrollBarShown())
        return;
    // One line step per wheel event whatever its delta; a notch up with the offset below one step
    // clamps to 0.
    const int position =
        std::clamp(m_scrollOffset + (delta > 0 ? -kLineStep : kLineStep), 0, MaxScrollOffset());
    m_scrollOffset = position;
    {
        // Blocked because the offset is already set here.
        const QSignalBlocker blocker(m_scrollBar);
        m_scrollBar->setValue(position);
    }
    update();
}

// The menu is opened by the right button's release; a context-menu event must not reach the owner.
void CHGroupCtrl::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();
}

bool CHGroupCtrl::eventFilter(QObject* watched, QEvent* e) {
    // The wheel scrolls one line per notch over the scroll bar too.
    if (watched == m_scrollBar && e->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(e));
        // Returning true keeps the bar from also scrolling on its own.
        return true;
    }
    return CHWnd::eventFilter(watched, e);
}

void CHGroupCtrl::resizeEvent(QResizeEvent* e) {
    CHWnd::resizeEvent(e);
    // A new size changes the list height, the scroll range and the background buffer.
    RefreshGroups();
}

bool CHGroupCtrl::event(QEvent* e) {
    if (e->type() != QEvent::ToolTip)
        return CHWnd::event(e);
    const auto* help = static_cast<QHelpEvent*>(e);
    for (const RowTool& tool : m_tools) {
        if (tool.rect.contains(help->pos())) {
            // The key comes from outside; it is shown as plain text, never as markup.
            const QString tip =
                Qt::mightBeRichText(tool.key)
                    ? QStringLiteral("<p style='white-space:pre'>%1</p>").arg(tool.key.toHtmlEscaped())
                    : tool.key;
            // The tip stays up while the pointer is inside the row's text cell.
            QToolTip::showText(help->globalPos(), tip, this, tool.rect);
            return true;
        }
    }
    QToolTip::hideText();
    // With no row under the pointer any tip is hidden, and the event is ignored yet reported as
    // handled.
    e->ignore();
    return true;
}

} // namespace velmora
