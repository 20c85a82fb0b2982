#include "controls/HyperLink.h"

#include "controls/Fonts.h"
#include "controls/UrlOpener.h"
#include "controls/WinColor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace velmora {

CHyperLink::CHyperLink(const QString& text, QWidget* parent)
    : QWidget(parent), m_crBackground(ColorRefFromColor(palette().color(QPalette::Button))), m_text(text),
      m_font(MakeFont(QStringLiteral("Arial"), 14, 400)) {
    m_font.setStyleStrategy(QFont::PreferAntialias);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    m_recheck.setSingleShot(true);
    m_recheck.setInterval(kLeaveRecheckInterval);
    connect(&m_recheck, &QTimer::timeout, this, &CHyperLink::Recheck);
    m_tipDelay.setSingleShot(true);
    m_tipDelay.setInterval(kToolTipInitialDelay);
    connect(&m_tipDelay, &QTimer::timeout, this, &CHyperLink::ShowAddressTip);
}

bool CHyperLink::event(QEvent* event) {
    // The address tip keeps its own delays (ShowAddressTip), not the application's.
    if (event->type() == QEvent::ToolTip)
        return true;
    return QWidget::event(event);
}

// Runs when the cursor has rested on the link for the initial delay (a leave or a press stops it).
void CHyperLink::ShowAddressTip() {
    if (m_url.isEmpty())
        return;
    m_tipShown = true;
    QToolTip::showText(m_tipPos, m_url, this, rect(), static_cast<int>(m_tipDisplayTime.count()));
}

void CHyperLink::SetURL(const QString& address) {
    m_url = address;
    setToolTip(address);
}

void CHyperLink::SetText(const QString& text) {
    m_text = text;
    update();
}

void CHyperLink::FitToText() {
    const QFontMetrics metrics(m_font);
    const QSize wanted(metrics.horizontalAdvance(m_text) + 3, metrics.height() + 3);
    if (size() == wanted)
        return;
    m_resizing = true;
    resize(wanted);
    m_resizing = false;
}

void CHyperLink::paintEvent(QPaintEvent*) {
    if (m_resizing)
        return;
    FitToText();
    QPainter painter(this);
    painter.setFont(m_font);
    const QFontMetrics metrics(m_font);
    QColor text = ColorFromColorRef(m_crLink);
    QColor underline = ColorFromColorRef(m_crBackground);
    bool drawUnderline = m_alwaysUnderline;
    if (m_alwaysUnderline)
        underline = text;
    if (m_hover) {
        text = underline = ColorFromColorRef(m_pressed ? m_crPressed : m_crHover);
        drawUnderline = true;
    }
    // The background stays what lies behind the link; text and underline both inside the window.
    const int baseline = 1 + metrics.ascent();
    painter.setPen(text);
    painter.drawText(1, baseline, m_text);
    if (drawUnderline) {
        painter.setPen(QPen(underline, 1));
        const int y = qMin(baseline + 1, height() - 1);
        // From x = 1 up to, not including, x = 1 + cx: Qt's line includes its end point.
        const int cx = metrics.horizontalAdvance(m_text);
        if (cx > 0)
            painter.drawLine(1, y, cx, y);
    }
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event) {
    m_recheck.stop();
    // The tip waits for the cursor to rest: every move before it opens starts the delay again.
    if (!m_tipShown && event->buttons() == Qt::NoButton) {
        m_tipPos = event->globalPosition().toPoint();
        m_tipDelay.start();
    }
    if (!m_hover) {
        m_hover = true;
        m_pressed = (event->buttons() & Qt::LeftButton) != 0;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

bool CHyperLink::CursorOverLinkOrTip() const {
    const QPoint pos = QCursor::pos();
    if (!rect().contains(mapFromGlobal(pos)))
        return false;
    const QWidget* under = QApplication::widgetAt(pos);
    return under == this || (under != nullptr && (under->windowFlags() & Qt::ToolTip) == Qt::ToolTip);
}

void CHyperLink::leaveEvent(QEvent* event) {
    QToolTip::hideText();
    m_tipDelay.stop();
    m_tipShown = false;
    // A tool tip that opened under the cursor covers the link: the hover look stays until the cursor
    // is outside both, checked again a little later.
    if (CursorOverLinkOrTip()) {
        m_recheck.start();
    } else {
        m_hover = false;
        update();
    }
    QWidget::leaveEvent(event);
}

void CHyperLink::Recheck() {
    if (m_pressed || CursorOverLinkOrTip()) {
        m_recheck.start();
        return;
    }
    m_hover = false;
    update();
}

void CHyperLink::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        QToolTip::hideText();
        m_tipDelay.stop();
        m_pressed = true;
        m_pressRect = QRect(mapToGlobal(QPoint(0, 0)), size());
        update();
    }
    QWidget::mousePressEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    const bool inside = m_pressRect.contains(event->globalPosition().toPoint());
    m_hover = inside;
    update();
    if (inside) {
        if (!m_url.isEmpty() && m_openUrl)
            OpenUrl(m_url);
        emit clicked();
    }
}

} // namespace velmora
