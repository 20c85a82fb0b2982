#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <Qt>
#include <array>
#include <vector>

class QFont;
class QPainter;

namespace velmora {

// The main window draws its own frame: these are the rules of that frame, kept free of widgets so that
// tests check them directly (and, at the end, the one widget that carries its sizing edges over the
// pages).

// Where a point of the window lies, as the frame answers the system's hit test.
enum class HitZone { Client, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

// `window` is the window rectangle in screen coordinates (right and bottom exclusive, as
// RectFromLTRB builds it). The first matching test wins: the edges (kSizingEdge pixels) come before
// the corners (10 pixels), so a point 2 pixels from the left and the top edge is the left edge.
constexpr int kSizingEdge = 3;
HitZone MainHitTest(const QRect& window, const QPoint& screenPoint);

// The arrow shown over a zone.
Qt::CursorShape CursorForZone(HitZone zone);

// The side of a sizing operation: left 1, right 2, top 3, top-left 4, top-right 5, bottom 6,
// bottom-left 7, bottom-right 8; 0 for the client area.
int SizingSide(HitZone zone);
// The window edges that the side moves (for startSystemResize).
Qt::Edges SizingEdges(HitZone zone);

// The smallest size while the user sizes the window.
constexpr QSize kMainMinimumSize{800, 600};

// A window rectangle by its four edges, right and bottom exclusive.
struct EdgeRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const EdgeRect&) const = default;
};

// The sizing limit: a proposed rectangle narrower or lower than the minimum gets the edge that the side
// moves pushed back, so the opposite edge stays where it is.
EdgeRect ClampSizing(int side, EdgeRect proposed, QSize minimum = kMainMinimumSize);

// A rectangle dragged by `side` from `start` by (dx, dy), before the limit.
EdgeRect DragSizing(int side, EdgeRect start, int dx, int dy);

// The three caption buttons, the five side buttons, the agent picture and the status line for a
// client size.
struct MainLayout {
    QRect close, maximise, minimise;
    std::array<QRect, 5> sideButtons; // 1034, 1035, 1036, 1037, 1109
    QRect agentPicture;
    QRect statusLine;
    QRect page; // where every page lies
};
MainLayout LayoutForClientSize(QSize client);

// Moving starts from the top 100 pixels; a double click in the top 30 toggles maximise.
constexpr int kMoveBandHeight = 100;
constexpr int kMaximiseBandHeight = 30;

// The four skin pictures of the frame and its two fonts' texts.
struct MainSkin {
    QImage left, middle, right, bottom;
};
struct MainTexts {
    QString nickname, status, organisation;
};

// The x positions of the header's middle tiles: from 280 while x < width - 400.
std::vector<int> HeaderMiddleTiles(int width, int tileWidth);
// The bottom strip's pieces as (target rectangle) in drawing order: one copy at the right end, then
// tiles from x = 2 while x < width - w.
std::vector<QRect> BottomStripPieces(QSize client, QSize picture);

// Paints the whole client area in the frame's order: background, frame, header middle, left and right,
// bottom strip, then the texts in white (placed by their top, not their baseline).
void PaintMainFrame(QPainter& painter, QSize client, const MainSkin& skin, const MainTexts& texts,
                    const QFont& nameFont, const QFont& textFont);

// The frame's colours (0x00BBGGRR).
constexpr uint32_t kMainBackground = 0x00FCF4E3;
constexpr uint32_t kMainFramePen = 0x007B7461;

// The part of the left or right sizing zone (HitZone::Left or Right) that the pages cover, in client
// coordinates; empty while the window is too small to show a page.
QRect SideZoneOverPages(QSize client, HitZone side);

// The pages cover most of the window's own surface, which alone sees the mouse for the frame's hit
// test: over them the left and right sizing zones would be cut to what the pages leave free. A grip
// lies over the pages in one of those zones, draws nothing (the page shows through), shows the sizing
// arrow and hands its mouse presses, moves and releases to the window, which then sizes itself as at
// its own edges. It follows the window's size by itself.
class CFrameSideGrip : public QWidget {
public:
    CFrameSideGrip(QWidget* window, HitZone side);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Place();
    void Forward(QMouseEvent* event);

    HitZone m_side;
};

} // namespace velmora
