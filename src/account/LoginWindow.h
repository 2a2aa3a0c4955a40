#pragma once
// The sign-in window as the application drives it; LoginWindowController is the Qt one.
// Main thread.
#include <string>

#include "account/AuthSession.h"

namespace parlovo {

class LoginWindowControllerDelegate {
public:
    virtual ~LoginWindowControllerDelegate() = default;
    // A password sign-in succeeded; called before the window closes.
    virtual void loginWindowDidAuthenticate(const AuthSession& session) = 0;
};

class LoginWindow {
public:
    virtual ~LoginWindow() = default;
    virtual void setDelegate(LoginWindowControllerDelegate* delegate) = 0;  // not owned
    virtual void showWindow() = 0;
    // Closes and drops the window without quitting (a session has been stored).
    virtual void close() = 0;
    // The browser sign-in ended without a session: the window says why and offers both
    // ways to sign in again.
    virtual void browserSignInDidFail(const std::string& message) = 0;
};

}  // namespace parlovo
