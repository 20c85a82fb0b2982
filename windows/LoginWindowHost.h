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

} // namespace velmora
