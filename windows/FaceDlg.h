#pragma once

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <vector>

namespace velmora {

// One emoticon of image/face/emotions.xml, in the order of its "emotion" element.
struct stEmotionNode {
    QSize size{24, 24};
    QSize pictureSize{24, 24};
    bool hover = false; // the cursor was over the cell at the last mouse move
    QString FixedFile;
    QString File;
    int index = 0; // the element's position in the file, from 0: the emoticon number
    QString ShortCut;
    QString Meaning; // the tool tip
    QString PinYin;
    QRect cell{0, 0, 24, 24};
};

// The emoticon picker: a borderless popup of 29-pixel cells, 10 a row, one per "emotion" element of
// image/face/emotions.xml, each showing image/face/<n>.bmp (both under the current directory when the
// picker is constructed). A click on a cell posts FaceSelected with the cell's number and hides the
// picker; losing the activation hides it too; Enter and Escape do nothing.
//
// Usage: the owner constructs it once (hidden) with itself as parent, connects FaceSelected, and
// moves and shows it for each pick.
class CFaceDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOriginX = 2;
    static constexpr int kOriginY = 2;
    static constexpr int kColumns = 10;
    static constexpr int kCellWidth = 29;
    static constexpr int kCellHeight = 29;
    static constexpr int kPictureCount = 50;
    static constexpr int kPictureSize = 24;
    static constexpr int kToolTipDelayMs = 500;
    // 199 by 91 dialog units.
    static constexpr int kWidth = 299;
    static constexpr int kHeight = 148;

    explicit CFaceDlg(QWidget* owner = nullptr);
    ~CFaceDlg() override;

    const std::vector<stEmotionNode>& Emotions() const { return m_emotions; }
    // The picture of emoticon n; null when its file could not be loaded or n is beyond the pictures.
    QPixmap Picture(int index) const;
    // The number of the first cell holding `pos` (client coordinates), or -1.
    int HitTest(const QPoint& pos) const;
    // What the tool tip shows at `pos`: the cell's meaning, "" when none.
    QString ToolTipTextAt(const QPoint& pos) const;

signals:
    // Posted (queued) with the number of the clicked cell.
    void FaceSelected(int index);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void LoadEmotions(const QString& folder);
    void LoadFaceImages(const QString& folder);
    void LayoutCells();

    std::vector<stEmotionNode> m_emotions;
    std::vector<QPixmap> m_pictures; // slot n holds picture n, null when it failed to load
};

} // namespace velmora
