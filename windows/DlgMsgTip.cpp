/*
 * Shows a small always-on-top notice about a visitor in the bottom-right corner of the primary
 * screen, without taking focus. ShowNotice moves the work to the UI thread, fills in the visitor
 * id, name and shortened text, and restarts a one-shot timer that hides the notice again. Painting
 * draws the background, a header with the visitor and current time, the text and an icon. A left
 * click on the text area that did not end a drag emits TipClicked with the notice kind and visitor
 * id, then hides the notice. The drag band lets the agent move it.
 */
#include "windows/DlgMsgTip.h"

#include "app/Helpers.h"
#include "controls/Fonts.h"
#include "controls/Resources.h"
#include "controls/SkinButton.h"
#include "controls/UiThread.h"
#include "controls/WinColor.h"
#include "controls/WinGeometry.h"
#include "data/AccessStore.h"
#include "platform/Paths.h"
#include "windows/WindowKit.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace velmora {

namespace {

constexpr uint32_t kHeaderColor = 0x00FF0000; // blue
constexpr int kIconId = 218;
// A text of more than 51 characters is cut to 48 plus four dots, 52 in all; a text of exactly 51
// stays whole.
constexpr int kLongestWholeText = 51;
constexpr int kKeptOfLongText = 48;

const QString kEnteredSite = QStringLiteral("进入网站");
const QString kLeftSite = QStringLiteral("离开网站");

// An empty text is shown as the entered-site notice, which NoticeKind then counts as kind 1.
QString ShortenedNotice(const QString& text) {
    if (text.isEmpty())
        return kEnteredSite;
    if (text.size() > kLongestWholeText)
        return text.left(kKeptOfLongText) + QStringLiteral("....");
    return text;
}

} // namespace

CDlgMsgTip::CDlgMsgTip(HaccessCtr* store, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_store(store),
      m_closeButton(new CxSkinButton(this)) {
    // A notice must not take the keyboard from the agent's typing.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kWidth, kHeight);
    setMouseTracking(true);
    m_background.load(JoinPath(GetCurrentDir(), QStringLiteral("res/tip_bk.bmp")));
    m_icon = LoadIconPixmap(kIconId, 16);
    m_headerFont = MakeFont(QStringLiteral("宋体"), 12, 1);
    m_textFont = MakeFont(QStringLiteral("宋体"), 12, 0);

    setMask(RoundedWindowRegion(size(), 5));

    m_closeButton->LoadSkinBitmaps(238, 238, 238, 0, 138, 0);
    m_closeButton->move(kWidth - m_closeButton->width() - 2, 1);
    connect(m_closeButton, &QPushButton::clicked, this, &CDlgMsgTip::HideNotice);

    m_hideTimer.setSingleShot(true);
    m_hideTimer.setTimerType(Qt::PreciseTimer);
    m_hideTimer.setInterval(kNoticeHideAfter);
    connect(&m_hideTimer, &QTimer::timeout, this, &CDlgMsgTip::HideNotice);

    // Without a primary screen, the notice keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(CornerPosition(screen->availableGeometry()));
    hide();
}

QPoint CDlgMsgTip::CornerPosition(const QRect& availableArea) {
    // Right-aligned with a 10-pixel gap, and flush with the bottom of the area.
    return QPoint(RightEdge(availableArea) - kWidth - 10, BottomEdge(availableArea) - kHeight);
}

void CDlgMsgTip::SetInfo(const QString& vid, const QString& name, const QString& text) {
    m_vid = vid;
    m_name = name;
    // An empty name is looked up in the store by visitor id; with no store it stays empty, and the
    // header falls back to the id.
    if (m_name.isEmpty() && m_store != nullptr)
        m_name = m_store->GetVisitorName(vid);
    m_text = ShortenedNotice(text);
}

void CDlgMsgTip::RestartHideTimer() {
    m_hideTimer.start();
    update();
}

void CDlgMsgTip::ShowNotice(const QString& vid, const QString& name, const QString& text) {
    // The lambda copies the three strings, so the caller's may go away before it runs. Every call
    // restarts the hide timer, so back-to-back notices stay up a full interval from the last one.
    RunOnUiThread(this, [this, vid, name, text] {
        show();
        raise();
        SetInfo(vid, name, text);
        RestartHideTimer();
    });
}

void CDlgMsgTip::SetHideInterval(std::chrono::milliseconds interval) {
    m_hideTimer.setInterval(interval);
}

QString CDlgMsgTip::HeaderText() const {
    return QStringLiteral("访客 %1: [%2]").arg(m_name.isEmpty() ? m_vid : m_name, GetTimeString());
}

int CDlgMsgTip::NoticeKind() const {
    // 1 for the entered-site and left-site texts, 0 for any visitor message.
    return m_text == kEnteredSite || m_text == kLeftSite ? 1 : 0;
}

void CDlgMsgTip::HideNotice() {
    // Stops the timer and clears the drag flag, so the next ShowNotice starts fresh.
    m_hideTimer.stop();
    m_dragging = false;
    hide();
}

void CDlgMsgTip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(0, 0, width() - 1, height() - 1);
    if (!m_background.isNull())
        painter.drawImage(QRect(0, 0, 284, 149), m_background);
    DrawTexts(painter);
    if (!m_icon.isNull())
        painter.drawPixmap(QRect(15, 43, 16, 16), m_icon);
}

// Texts are placed by their top edge, with white behind the characters.
void CDlgMsgTip::DrawTexts(QPainter& painter) {
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::white);

    painter.setFont(m_headerFont);
    painter.setPen(ColorFromColorRef(kHeaderColor));
    const QString headerText = HeaderText();
    const QFontMetrics header(m_headerFont);
    // The header box is as wide as its text plus one pixel, so the opaque white background stays
    // behind the characters.
    painter.drawText(QRect(40, 44, header.horizontalAdvance(headerText) + 1, header.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, headerText);

    painter.setFont(m_textFont);
    painter.setPen(Qt::black);
    // The message wraps inside a box 40 pixels from the left, 30 from the right and 15 from the
    // bottom.
    painter.drawText(RectFromLTRB(40, 65, width() - 30, height() - 15),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
}

void CDlgMsgTip::mousePressEvent(QMouseEvent* event) {
    // A drag starts only inside DragBand; the offset keeps the grabbed point under the cursor
    // while moving.
    if (event->button() == Qt::LeftButton && DragBand().contains(event->position().toPoint())) {
        m_dragging = true;
        m_dragOffset = event->globalPosition().toPoint() - pos();
    }
    QWidget::mousePressEvent(event);
}

void CDlgMsgTip::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
    // The hand cursor marks the text area as clickable.
    if (TextArea().contains(event->position().toPoint()))
        setCursor(LoadCursorResource(kHandCursorId));
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void CDlgMsgTip::mouseReleaseEvent(QMouseEvent* event) {
    // std::exchange ends any drag and tells whether this release finished one, so a release ending
    // a drag never counts as a click.
    const bool wasDragging = std::exchange(m_dragging, false);
    if (event->button() == Qt::LeftButton && !wasDragging &&
        TextArea().contains(event->position().toPoint())) {
        // The id is copied before the emit, so a slot that calls SetInfo cannot change the id
        // being sent.
        const QString vid = m_vid;
        emit TipClicked(NoticeKind(), vid);
        HideNotice();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace velmora
