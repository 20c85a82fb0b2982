#pragma once

#include "app/VisitorEvent.h"

#include "Screenshot.h"

#include <QApplication>
#include <QMouseEvent>
#include <QString>
#include <QWidget>

namespace velmora::test {

// A visitor event as the decoder hands it on.
inline VisitorEvent MakeVisitorEvent(const QString& vid, int state,
                                     const QString& code = QStringLiteral("0x0001"),
                                     const QString& name = QString()) {
    VisitorEvent event;
    event.code = code;
    event.date = QStringLiteral("2013-5-7");
    event.time = QStringLiteral("09:05:00");
    event.vid = vid;
    event.name = name;
    event.address = QStringLiteral("上海市");
    event.count = 3;
    event.state = state;
    event.title = QStringLiteral("首页");
    event.url = QStringLiteral("http://shop.example/") + vid;
    return event;
}

// Sends one mouse event to `target` at a point of it; the global position follows from the widget's.
inline void SendMouse(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

inline void Click(QWidget* target, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton) {
    SendMouse(target, QEvent::MouseButtonPress, pos, button, button);
    SendMouse(target, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

} // namespace velmora::test
