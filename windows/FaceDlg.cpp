/*
 * Builds the emoticon picker. The constructor reads the emotion list and the numbered pictures
 * from the current directory, then gives each emoticon a cell on a 10-column grid. Painting draws
 * every cell in the repaint region with its picture and a hover frame, then draws the grid lines.
 * Mouse moves track the hovered cell and repaint only cells whose state changed. A left click on a
 * cell posts FaceSelected and hides the picker, which also hides when another window becomes
 * active; tool tips show each cell's meaning.
 */
#include "windows/FaceDlg.h"

#include "controls/WinColor.h"
#include "platform/Paths.h"
#include "platform/XmlDoc.h"

#include <QBitmap>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QToolTip>

namespace velmora {
namespace {

constexpr uint32_t kFrameColor = 0x00B87948;
constexpr uint32_t kCellColor = 0x00FFFFFF;
constexpr uint32_t kGridColor = 0x00F6E6DF;
constexpr uint32_t kHoverColor = 0x00FF0000;
constexpr uint32_t kTransparentKey = 0x00FF0000;

// Tool tips of the picker come after 500 ms.
class PickerStyle : public QProxyStyle {
public:
    // Only the tool-tip wake-up delay is changed; every other hint falls through to the base
    // style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay)
            return CFaceDlg::kToolTipDelayMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A 24 by 24 picture with the key colour transparent; null when the file cannot be read.
QPixmap LoadKeyedPicture(const QString& path) {
    // A missing or unreadable file gives a null image and so a null pixmap, which Picture and
    // paintEvent treat as no picture.
    QImage image(path);
    if (image.isNull())
        return QPixmap();
    // Each slot holds one picture of the list's size, whatever the file's size.
    image = image.copy(0, 0, CFaceDlg::kPictureSize, CFaceDlg::kPictureSize)
                .convertToFormat(QImage::Format_RGB32);
    QPixmap picture = QPixmap::fromImage(image);
    // The mask is built from the converted RGB32 copy, so it matches the pixels the pixmap holds.
    picture.setMask(QBitmap::fromImage(
        image.createMaskFromColor(ColorFromColorRef(kTransparentKey).rgb(), Qt::MaskInColor)));
    return picture;
}

} // namespace

CFaceDlg::CFaceDlg(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint) {
    // setStyle does not take ownership, so parenting the style to the picker makes it deleted with
    // the widget.
    auto* style = new PickerStyle;
    style->setParent(this);
    setStyle(style);
    // Mouse tracking delivers moves without a pressed button, which the hover highlighting needs.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel is painted; nothing is erased first
    setFixedSize(kWidth, kHeight);
    // Read once at construction: a later change of the current directory does not reload anything.
    const QString folder = GetCurrentDir();
    LoadFaceImages(folder);
    // Must follow LoadFaceImages, which fills m_emotions; cells are laid out only for emotions
    // already read.
    LayoutCells();
}

CFaceDlg::~CFaceDlg() = default;

void CFaceDlg::LoadEmotions(const QString& folder) {
    XmlDoc doc;
    // The file has one top-level element per emoticon: it is walked whatever the one-root verdict.
    doc.Load(JoinPath(folder, QStringLiteral("image/face/emotions.xml")));
    // Numbers follow element order from 0, so each node's index equals its position in m_emotions,
    // which event relies on when it indexes by HitTest's result.
    int number = 0;
    while (doc.FindElement(QStringLiteral("emotion"))) {
        stEmotionNode node;
        node.index = number++;
        node.ShortCut = doc.Attribute(QStringLiteral("ShortCut"));
        node.PinYin = doc.Attribute(QStringLiteral("PinYin"));
        node.Meaning = doc.Attribute(QStringLiteral("Meaning"));
        node.File = doc.Attribute(QStringLiteral("File"));
        node.FixedFile = doc.Attribute(QStringLiteral("FixedFile"));
        m_emotions.push_back(node);
    }
}

void CFaceDlg::LoadFaceImages(const QString& folder) {
    LoadEmotions(folder);
    // A picture that cannot be loaded keeps its empty slot, so every other cell shows its own picture.
    m_pictures.reserve(kPictureCount);
    // Picture n is n.bmp for n from 0 to 49, however many emotions the file lists; emotions past
    // the 50th get a null picture from Picture.
    for (int n = 0; n < kPictureCount; ++n)
        m_pictures.push_back(LoadKeyedPicture(JoinPath(folder, QStringLiteral("image/face/%1.bmp").arg(n))));
}

void CFaceDlg::LayoutCells() {
    // Cell k sits at column k % 10, row k / 10: for k = 13 that is column 3, row 1, so its top
    // left is (2 + 29*3, 2 + 29) = (89, 31); five rows end at y 147, inside the 148-pixel height.
    for (size_t k = 0; k < m_emotions.size(); ++k) {
        const int position = static_cast<int>(k);
        m_emotions[k].cell = QRect(kOriginX + kCellWidth * (position % kColumns),
                                   kOriginY + kCellHeight * (position / kColumns), kCellWidth, kCellHeight);
    }
}

QPixmap CFaceDlg::Picture(int index) const {
    // Negative and too-large numbers both give a null pixmap rather than indexing out of range.
    if (index < 0 || index >= static_cast<int>(m_pictures.size()))
        return QPixmap();
    return m_pictures[static_cast<size_t>(index)];
}

int CFaceDlg::HitTest(const QPoint& pos) const {
    // Adjacent cells start 29 pixels apart and are 29 wide, so they never overlap; a point on no
    // cell, such as the border, gives -1.
    for (const stEmotionNode& node : m_emotions)
        if (node.cell.contains(pos))
            return node.index;
    return -1;
}

QString CFaceDlg::ToolTipTextAt(const QPoint& pos) const {
    for (const stEmotionNode& node : m_emotions)
        if (node.cell.contains(pos))
            return node.Meaning;
    return QString();
}

bool CFaceDlg::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = ToolTipTextAt(help->pos());
        // Both lookups stop at the same first cell, so a non-empty text guarantees a valid index
        // below; an empty meaning hides the tip like a miss.
        const int index = HitTest(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this, m_emotions[static_cast<size_t>(index)].cell);
        // Returning true consumes the event so the base class shows no tool tip of its own.
        return true;
    }
    return QWidget::event(event);
}

void CFaceDlg::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The frame colour fills everything and the cell colour all but a one-pixel border, since
    // opaque painting leaves nothing erased beforehand.
    painter.fillRect(rect(), ColorFromColorRef(kFrameColor));
    painter.fillRect(rect().adjusted(1, 1, -1, -1), ColorFromColorRef(kCellColor));

    // The hover frame follows the cursor's current position, not the hover flags set in
    // mouseMoveEvent.
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    for (const stEmotionNode& node : m_emotions) {
        // Cells outside the repaint region are skipped, so a hover change redraws only the cells
        // involved.
        if (!event->region().intersects(node.cell))
            continue;
        painter.fillRect(node.cell, ColorFromColorRef(kCellColor));
        const QPixmap picture = Picture(node.index);
        if (!picture.isNull())
            painter.drawPixmap(node.cell.topLeft() + QPoint(2, 2), picture);
        if (node.cell.contains(cursor)) {
            // A one-pixel frame 3 pixels narrower and lower than the cell.
            painter.setPen(ColorFromColorRef(kHoverColor));
            painter.setBrush(Qt::NoBrush);
            // A one-pixel pen's rectangle covers width + 1 pixels, so a 29-pixel cell gets a frame
            // 26 pixels wide and tall.
            painter.drawRect(node.cell.x(), node.cell.y(), node.cell.width() - 3 - 1,
                             node.cell.height() - 3 - 1);
        }
    }

    painter.setPen(QPen(ColorFromColorRef(kGridColor), 1));
    // The grid is drawn after the cells so no cell fill covers it; lines start at x 28 and y 29
    // and repeat every cell width and height.
    for (int x = 28; x < width(); x += kCellWidth)
        painter.drawLine(x, 3, x, height() - 3);
    for (int y = 29; y < height(); y += kCellHeight)
        painter.drawLine(2, y, width() - 3, y);
}

void CFaceDlg::mouseMoveEvent(QMouseEvent* event) {
    QRegion changed;
    for (stEmotionNode& node : m_emotions) {
        const bool inside = node.cell.contains(event->position().toPoint());
        if (inside != node.hover) {
            node.hover = inside;
            // Both the cell left and the cell entered are collected, so one repaint covers them.
            changed += node.cell;
        }
    }
    if (!changed.isEmpty())
        repaint(changed);
    QWidget::mouseMoveEvent(event);
}

void CFaceDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int index = HitTest(event->position().toPoint());
        if (index >= 0) {
            // Queued: receivers run after this handler and after hide, and the call is dropped if
            // the picker is destroyed first.
            QMetaObject::invokeMethod(
                this, [this, index] { emit FaceSelected(index); }, Qt::QueuedConnection);
            hide();
        }
    }
    QWidget::mousePressEvent(event);
}

void CFaceDlg::keyPressEvent(QKeyEvent* event) {
    // Neither Enter nor Escape closes the picker.
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CFaceDlg::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only a deactivation of a visible picker hides it, so making any other window active
    // dismisses it.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
        hide();
}

void CFaceDlg::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown as the active window, as a popup dialog is, so that losing the activation hides it.
    raise();
    activateWindow();
}

} // namespace velmora
