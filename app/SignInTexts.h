#pragma once

#include <QString>

namespace velmora {

// The commands the sign-in and connecting windows hand to the main window.
enum class LoginCommand : int {
    Start = 0,  // the sign-in window: start the sign-in with its values
    Cancel = 1, // the connecting window: cancel the running sign-in
    Close = 2,  // the sign-in window's close button: end the program
};

// The connecting window's status numbers.
enum ConnectStatus : int {
    ConnectConnecting = 0,
    ConnectSucceeded = 1,
    ConnectWrongAccount = 2,
    ConnectImsTimeout = 3,
    ConnectWebTimeout = 4,
    ConnectCancelled = 5,
    ConnectDisabled = 6,
    ConnectTooOld = 7,
    ConnectTooLong = 8, // the sign-in values do not fit in one datagram
};

// The text of a status ("" for a number outside 0..8) and whether the status hides the window
// (0 and 1; the others leave it as it is).
QString ConnectStatusText(int status);
bool ConnectStatusHides(int status);

// The text the connecting window shows when it is made, before any status.
QString ConnectInitialText();

} // namespace velmora
