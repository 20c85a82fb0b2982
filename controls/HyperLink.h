#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>

namespace velmora {

// A web link in a dialog: its text in the link colour over whatever lies behind it, the window sized
// to the text (width + 3, height + 3) when it paints, the hover and pressed colours with an underline
// while the cursor is over it, a hand cursor and the address as its tool tip. A click released over it
// opens the address (http and https only, see OpenUrl) and emits clicked(), also with no address.
//
// Usage: new CHyperLink(text, dialog); set m_crLink / m_crHover / m_crPressed / m_crBackground;
// SetURL(address); connect clicked() where the dialog wants to know.
class CHyperLink : public QWidget {
    Q_OBJECT
public:
    // After the cursor left while a tool tip covers the link, the hover look is checked again this
    // much later.
    static constexpr std::chrono::milliseconds kLeaveRecheckInterval{300};

    explicit CHyperLink(const QString& text = QString(), QWidget* parent = nullptr);

    // A null or empty address clears it.
    void SetURL(const QString& address);
    QString GetURL() const { return m_url; }

    void SetText(const QString& text);
    QString Text() const { return m_text; }

    bool IsHovered() const { return m_hover; }
    bool IsPressed() const { return m_pressed; }

    // Colours (0x00BBGGRR).
    uint32_t m_crLink = 0x00FF0000;
    uint32_t m_crHover = 0x000000FF;
    uint32_t m_crPressed = 0x00E100C8;
    uint32_t m_crBackground;

    // Tests shorten the recheck.
    void SetLeaveRecheckInterval(std::chrono::milliseconds interval) { m_recheck.setInterval(interval); }
    // The address tip opens once the cursor has rested on the link this long and closes again after
    // the display time.
    static constexpr std::chrono::milliseconds kToolTipInitialDelay{1200};
    static constexpr std::chrono::milliseconds kToolTipDisplayTime{1600};
    void SetToolTipTimes(std::chrono::milliseconds initialDelay, std::chrono::milliseconds displayTime) {
        m_tipDelay.setInterval(initialDelay);
        m_tipDisplayTime = displayTime;
    }

signals:
    void clicked();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void FitToText();
    bool CursorOverLinkOrTip() const;
    void Recheck();
    void ShowAddressTip();

    QString m_text;
    QString m_url;
    QFont m_font;
    bool m_openUrl = true;
    bool m_alwaysUnderline = false;
    bool m_hover = false;
    bool m_pressed = false;
    bool m_resizing = false;
    QRect m_pressRect; // global coordinates
    QTimer m_recheck;
    QTimer m_tipDelay;
    std::chrono::milliseconds m_tipDisplayTime = kToolTipDisplayTime;
    bool m_tipShown = false; // shown since the cursor came onto the link
    QPoint m_tipPos;         // where the cursor rests (global)
};

} // namespace velmora
