#pragma once

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>

namespace velmora {

class CxSkinButton;
class HaccessCtr;

// How long a notice stays on screen.
inline constexpr std::chrono::milliseconds kNoticeHideAfter{10000};

// The corner notice popup: a small frameless window above the task bar, in the lower right corner of
// the screen, that tells the agent a visitor entered or left the site or sent a line. It shows a blue
// header with the visitor's name (or id) and the time, and the notice text below it; it hides itself
// after kNoticeHideAfter unless another notice comes first. A click on the text area tells the owner
// which visitor the notice is about (TipClicked). One popup is made and reused for every notice.
class CDlgMsgTip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 285;
    static constexpr int kHeight = 148;
    static constexpr int kCloseButtonId = 1071;
    // The top band that drags the window and the text area that a click reports.
    static QRect DragBand() { return QRect(0, 0, kWidth, 25); }
    static QRect TextArea() { return QRect(22, 45, 280 - 22, 105 - 45); }

    // `store` (may be null) supplies a visitor's stored name when a notice names none.
    explicit CDlgMsgTip(HaccessCtr* store, QWidget* parent = nullptr);

    // Stores the notice's texts; neither shows nor repaints the window. An empty name becomes the
    // name stored for the visitor (possibly still empty), an empty text "进入网站", and a text longer
    // than 51 characters its first 48 followed by "....".
    void SetInfo(const QString& vid, const QString& name, const QString& text);
    // Starts the hide timer anew and repaints the window with the new texts.
    void RestartHideTimer();

    // Safe from any thread: shows the window, sets the texts and restarts the hide timer, as one step
    // on the UI thread.
    void ShowNotice(const QString& vid, const QString& name, const QString& text);

    // Tests shorten the hide interval.
    void SetHideInterval(std::chrono::milliseconds interval);
    bool IsHideTimerActive() const { return m_hideTimer.isActive(); }

    const QString& VisitorId() const { return m_vid; }
    const QString& VisitorName() const { return m_name; }
    const QString& NoticeText() const { return m_text; }
    // The header as it would be painted now: "访客 <name or id>: [HH:MM:SS]".
    QString HeaderText() const;
    // 1 for the entry and leave notices, 0 for a chat line: what a click reports.
    int NoticeKind() const;
    // Where the popup goes on a screen with this available area.
    static QPoint CornerPosition(const QRect& availableArea);

    CxSkinButton* CloseButton() const { return m_closeButton; }

signals:
    // The agent clicked the text area: kind 1 for entering or leaving the site, 0 for a chat line.
    void TipClicked(int kind, const QString& vid);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void HideNotice();
    void DrawTexts(QPainter& painter);

    HaccessCtr* m_store;
    QImage m_background;
    // Decoded once: a notice repaints often (every arrival, departure and chat line raises one).
    QPixmap m_icon;
    QFont m_headerFont;
    QFont m_textFont;
    QString m_vid;
    QString m_text;
    QString m_name;
    CxSkinButton* m_closeButton;
    QTimer m_hideTimer;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

} // namespace velmora
