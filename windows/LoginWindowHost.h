#pragma once

#include "app/SignInTexts.h"

class QWidget;

namespace velmora {

// What the sign-in and connecting windows tell the main window. Start is a direct call that returns
// once the sign-in has been started; Cancel and Close arrive later, posted to the UI thread.
class LoginWindowHost {
public:
    virtual ~LoginWindowHost() = default;
    virtual void OnLoginCommand(LoginCommand command, QWidget* sender) = 0;
};

// Posts a command from `sender` to the host: it arrives on the UI thread after the sender's handler
// has finished (nothing when `host` is null; dropped when the sender is gone by then).
void PostLoginCommand(LoginWindowHost* host, LoginCommand command, QWidget* sender);

} // namespace velmora
