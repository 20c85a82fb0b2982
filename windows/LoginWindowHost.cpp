/*
 * Delivers login commands to the host through the event queue, with the sender as the call's
 * context.
 */
#include "windows/LoginWindowHost.h"

#include <QMetaObject>
#include <QWidget>

namespace velmora {

void PostLoginCommand(LoginWindowHost* host, LoginCommand command, QWidget* sender) {
    if (!host || !sender)
        return;
    QMetaObject::invokeMethod(
        sender, [host, command, sender] { host->OnLoginCommand(command, sender); }, Qt::QueuedConnection);
}

} // namespace velmora
