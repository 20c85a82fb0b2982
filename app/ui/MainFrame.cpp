/*
 * Computes and paints the main window's self-drawn frame, and carries its sizing edges over the
 * pages. MainHitTest sorts a screen point into a HitZone. CursorForZone, SizingSide and
 * SizingEdges turn that zone into a cursor, a side code and Qt edges. A drag applies DragSizing
 * and then ClampSizing to the side code. LayoutForClientSize and PaintMainFrame place and draw
 * everything from the client size alone. CFrameSideGrip widgets are children of the window: they
 * re-place themselves on each window resize and replay their mouse events on the window.
 */
#include "app/ui/MainFrame.h"

#include "controls/WinColor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace velmora {

HitZone MainHitTest(const QRect& window, const QPoint& p) {
    const int left = window.x();
    const int top = window.y();
    // Right and bottom are x + width and y + height, one past QRect::right() and bottom(), so they
    // are exclusive as the header states.
    const int right = window.x() + window.width();
    const int bottom = window.y() + window.height();
    if (p.x() <= left + kSizingEdge)
        return HitZone::Left;
    if (p.x() >= right - kSizingEdge)
        return HitZone::Right;
    if (p.y() <= top + kSizingEdge)
        return HitZone::Top;
    if (p.y() >= bottom - kSizingEdge)
        return HitZone::Bottom;
    // Corners are reached only past the 3-pixel edge bands. In a 0,0,800,600 window, (5,5) is
    // TopLeft, but (2,2) already returned Left.
    if (p.x() <= left + 10 && p.y() <= top + 10)
        return HitZone::TopLeft;
    if (p.x() >= right - 10 && p.y() <= top + 10)
        return HitZone::TopRight;
    if (p.x() <= left + 10 && p.y() >= bottom - 10)
        return HitZone::BottomLeft;
    if (p.x() >= right - 10 && p.y() >= bottom - 10)
        return HitZone::BottomRight;
    return HitZone::Client;
}

Qt::CursorShape CursorForZone(HitZone zone) {
    switch (zone) {
    case HitZone::Top:
    case HitZone::Bottom:
        return Qt::SizeVerCursor;
    case HitZone::Left:
    case HitZone::Right:
        return Qt::SizeHorCursor;
    case HitZone::TopLeft:
    case HitZone::BottomRight:
        return Qt::SizeFDiagCursor;
    case HitZone::TopRight:
    case HitZone::BottomLeft:
        return Qt::SizeBDiagCursor;
    case HitZone::Client:
        break;
    }
    return Qt::ArrowCursor;
}

// Each code is matched by the Moves helpers below: 4 counts as both left and top, 8 as both right
// and bottom.
int SizingSide(HitZone zone) {
    switch (zone) {
    case HitZone::Left:
        return 1;
    case HitZone::Right:
        return 2;
    case HitZone::Top:
        return 3;
    case HitZone::TopLeft:
        return 4;
    case HitZone::TopRight:
        return 5;
    case HitZone::Bottom:
        return 6;
    case HitZone::BottomLeft:
        return 7;
    case HitZone::BottomRight:
        return 8;
    case HitZone::Client:
        break;
    }
    return 0;
}

namespace {

bool MovesLeft(int side) {
    return side == 1 || side == 4 || side == 7;
}
bool MovesRight(int side) {
    return side == 2 || side == 5 || side == 8;
}
bool MovesTop(int side) {
    return side == 3 || side == 4 || side == 5;
}
bool MovesBottom(int side) {
    return side == 6 || side == 7 || side == 8;
}

} // namespace

// Client gives side 0, which no helper matches, so it yields empty edges.
Qt::Edges SizingEdges(HitZone zone) {
    const int side = SizingSide(zone);
    Qt::Edges edges;
    if (MovesLeft(side))
        edges |= Qt::LeftEdge;
    if (MovesRight(side))
        edges |= Qt::RightEdge;
    if (MovesTop(side))
        edges |= Qt::TopEdge;
    if (MovesBottom(side))
        edges |= Qt::BottomEdge;
    return edges;
}

// Only an edge the side moves is pushed back. Side 1 with left 100 and right 600 gets left = 600 -
// 800 = -200. Side 3 with a width under 800 keeps its width, since it moves neither the left nor
// the right edge.
EdgeRect ClampSizing(int side, EdgeRect r, QSize minimum) {
    if (r.Width() < minimum.width()) {
        if (MovesLeft(side))
            r.left = r.right - minimum.width();
        else if (MovesRight(side))
            r.right = r.left + minimum.width();
    }
    if (r.Height() < minimum.height()) {
        if (MovesTop(side))
            r.top = r.bottom - minimum.height();
        else if (MovesBottom(side))
            r.bottom = r.top + minimum.height();
    }
    return r;
}

// Side 4 with dx 10 and dy -5 adds 10 to left and -5 to top; right and bottom are untouched.
EdgeRect DragSizing(int side, EdgeRect r, int dx, int dy) {
    if (MovesLeft(side))
        r.left += dx;
    if (MovesRight(side))
        r.right += dx;
    if (MovesTop(side))
        r.top += dy;
    if (MovesBottom(side))
        r.bottom += dy;
    return r;
}

MainLayout LayoutForClientSize(QSize client) {
    const int w = client.width();
    const int h = client.height();
    MainLayout layout;
    // Everything on the right is anchored to the width. With w 1000, close sits at 965, maximise
    // at 934 and minimise at 902.
    layout.close = QRect(w - 35, 1, 32, 24);
    layout.maximise = QRect(w - 66, 1, 32, 24);
    layout.minimise = QRect(w - 98, 1, 32, 24);
    for (int i = 0; i < 5; ++i)
        layout.sideButtons[static_cast<size_t>(i)] = QRect(w + i * 76 - 436, 32, 66, 66);
    layout.agentPicture = QRect(20, 35, 52, 52);
    layout.statusLine = QRect(w - 100, h - 25, 90, 22);
    // For a client under 3 by 134 pixels, page has zero or negative width or height;
    // SideZoneOverPages checks for this.
    layout.page = QRect(1, 100, w - 3, h - 134);
    return layout;
}

std::vector<int> HeaderMiddleTiles(int width, int tileWidth) {
    std::vector<int> xs;
    if (tileWidth <= 0)
        return xs;
    // With width 1000 and tileWidth 100 this yields 280, 380, 480 and 580, stopping before 600. A
    // non-positive tile width returns early, since the loop would otherwise never advance.
    for (int x = 280; x < width - 400; x += tileWidth)
        xs.push_back(x);
    return xs;
}

std::vector<QRect> BottomStripPieces(QSize client, QSize picture) {
    const int w = picture.width();
    const int h = picture.height();
    std::vector<QRect> pieces;
    if (w <= 0 || h <= 0)
        return pieces;
    // With client 1000x600 and a 50x20 picture, the end piece is (951,580,45,19). The tiles then
    // start at 2, 52 and so on up to 902.
    pieces.emplace_back(client.width() - w + 1, client.height() - h, w - 5, h - 1);
    for (int x = 2; x < client.width() - w; x += w)
        pieces.emplace_back(x, client.height() - h, w, h - 1);
    return pieces;
}

namespace {

// GDI's text output is anchored at the top of the text cell; Qt's drawText(QPoint) at the baseline.
void DrawTextByTop(QPainter& painter, int x, int top, const QString& text) {
    painter.drawText(QPoint(x, top + painter.fontMetrics().ascent()), text);
}

} // namespace

void PaintMainFrame(QPainter& painter, QSize client, const MainSkin& skin, const MainTexts& texts,
                    const QFont& nameFont, const QFont& textFont) {
    const int width = client.width();
    const int height = client.height();
    const QColor background = ColorFromColorRef(kMainBackground);
    painter.setBackgroundMode(Qt::TransparentMode);
    // The fill reaches one pixel past every side, so no edge pixel keeps old content.
    painter.fillRect(QRect(-1, -1, width + 2, height + 2), background);

    // Save and restore keep the unantialiased 2-pixel pen and the brush to the rounded frame only.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(ColorFromColorRef(kMainFramePen), 2));
    painter.setBrush(background);
    painter.drawRoundedRect(QRect(0, 0, width - 1, height - 1), 4, 4);
    painter.restore();

    // The middle tiles are drawn before the left and right pictures, so those cover any tile that
    // runs past 280 or width - 400.
    for (int x : HeaderMiddleTiles(width, skin.middle.width()))
        painter.drawImage(QRect(x, 0, skin.middle.width(), 101), skin.middle);
    painter.drawImage(QRect(0, 0, 280, 101), skin.left);
    painter.drawImage(QRect(width - 400, 0, 399, 101), skin.right);
    for (const QRect& piece : BottomStripPieces(client, skin.bottom.size()))
        painter.drawImage(piece, skin.bottom);

    painter.setPen(Qt::white);
    painter.setFont(nameFont);
    DrawTextByTop(painter, 80, 45, texts.nickname);
    // The status text starts where the nickname ends, measured in the name font it was drawn with.
    const int statusX = 80 + QFontMetrics(nameFont).horizontalAdvance(texts.nickname);
    painter.setFont(textFont);
    DrawTextByTop(painter, statusX, 45, texts.status);
    DrawTextByTop(painter, 80, 65, texts.organisation);
}

QRect SideZoneOverPages(QSize client, HitZone side) {
    const QRect page = LayoutForClientSize(client).page;
    if (page.width() <= 0 || page.height() <= 0)
        return QRect();
    // The zones of MainHitTest in client coordinates: x <= kSizingEdge, and x >= width - kSizingEdge.
    if (side == HitZone::Left)
        return QRect(0, page.top(), kSizingEdge + 1, page.height());
    if (side == HitZone::Right)
        return QRect(client.width() - kSizingEdge, page.top(), kSizingEdge, page.height());
    return QRect();
}

CFrameSideGrip::CFrameSideGrip(QWidget* window, HitZone side) : QWidget(window), m_side(side) {
    setCursor(CursorForZone(side));
    // The filter on the window lets the grip see its resizes and re-place itself.
    window->installEventFilter(this);
    Place();
    show();
}

void CFrameSideGrip::Place() {
    setGeometry(SideZoneOverPages(parentWidget()->size(), m_side));
    // Raising on each Place keeps the grip above sibling pages created after it.
    raise(); // above the pages, also those made later
}

bool CFrameSideGrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        Place();
    // The base call does not consume the event, so the window still handles its resize.
    return QWidget::eventFilter(watched, event);
}

void CFrameSideGrip::Forward(QMouseEvent* event) {
    QWidget* window = parentWidget();
    // The position is recomputed from the global point into window coordinates. The window then
    // sees the press where its own hit test finds a sizing zone.
    QMouseEvent copy(event->type(), window->mapFromGlobal(event->globalPosition()), event->scenePosition(),
                     event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                     event->pointingDevice());
    // sendEvent runs the window's handler synchronously, before this returns.
    QCoreApplication::sendEvent(window, &copy);
    // Accepting stops Qt from propagating the original event to the parent, which would otherwise
    // receive it a second time.
    event->accept();
}

void CFrameSideGrip::mousePressEvent(QMouseEvent* event) {
    Forward(event);
}

void CFrameSideGrip::mouseMoveEvent(QMouseEvent* event) {
    Forward(event);
}

void CFrameSideGrip::mouseReleaseEvent(QMouseEvent* event) {
    Forward(event);
}

} // namespace velmora
