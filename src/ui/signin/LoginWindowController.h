#pragma once
// The sign-in window: e-mail and password, "Sign In", "Continue with Google" (finished in
// the browser), the sign-up link and "Forgot Password?". Requests run on the auth client's
// thread; their results are applied on the main thread, and only while this controller
// lives. Main thread.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "account/AuthManager.h"
#include "account/LoginWindow.h"
#include "app/SignInCoordinator.h"
#include "base/Liveness.h"
#include "base/MainQueue.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace parlovo {

class LoginWindowController : public QObject, public LoginWindow {
public:
    struct Services {
        const AuthManager* authManager = nullptr;
        MainQueue* mainQueue = nullptr;
        std::function<bool()> isLoggedIn;                 // a session is stored
        std::function<void(const std::string&)> openURL;  // the default browser
        std::function<void()> terminate;                  // quits the program
        // A browser sign-in is now pending: its state and code challenge.
        std::function<SignInCoordinator::BrowserSignIn()> googleSignInStarted;
        std::string signupURL;
    };
    explicit LoginWindowController(Services services);
    ~LoginWindowController() override;

    void setDelegate(LoginWindowControllerDelegate* delegate) override { delegate_ = delegate; }

    void showWindow() override;
    // Closes the window and drops it; does not quit (the caller has stored a session).
    void close() override;
    void browserSignInDidFail(const std::string& message) override;

    void actionButtonClicked();
    void googleSignIn();
    void toggleMode();
    void forgotPassword();

    // For tests and screenshots.
    QWidget* window() const;
    QLineEdit* emailField() const { return emailField_; }
    QLineEdit* passwordField() const { return passwordField_; }
    QPushButton* actionButton() const { return actionButton_; }
    QPushButton* googleButton() const { return googleButton_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QString statusText() const { return statusText_; }

private:
    void buildWindow();
    void setStatus(const QString& text);
    void setStatusColor(const QColor& color);
    void windowWillClose();
    void dropWindow();

    Services services_;
    LoginWindowControllerDelegate* delegate_ = nullptr;
    QPointer<QWidget> window_;
    QLineEdit* emailField_ = nullptr;
    QLineEdit* passwordField_ = nullptr;
    QPushButton* actionButton_ = nullptr;
    QPushButton* googleButton_ = nullptr;
    QPushButton* toggleButton_ = nullptr;
    QPushButton* forgotButton_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QString statusText_;
    bool closingQuietly_ = false;
    Liveness alive_;
};

}  // namespace parlovo
