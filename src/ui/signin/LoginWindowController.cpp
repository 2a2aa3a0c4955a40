/*
 * Shows a sign-in window, checks what was typed and passes it to the auth manager, then reports
 * success to a delegate and removes the window. The window is built on the first showWindow() and
 * stays until dropWindow(), so a window the user merely closed is hidden and can be shown again.
 * Replies from the auth manager are posted to the main queue and dropped there if the controller
 * or the window has gone. Closing without a session can end the application; closingQuietly_ marks
 * the closes that must not. Google sign-in and sign-up continue in the browser.
 */
#include "ui/signin/LoginWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

#include "base/GraphemeText.h"
#include "ui/Style.h"

namespace parlovo {

namespace {

constexpr int kWidth = 380;
// frame() subtracts from this height to turn bottom-based positions into Qt's top-based ones: the
// logo's frame(90, 355, 200, 30) gets a top of 420 - 355 - 30 = 35. Changing the height therefore
// moves every control placed through frame().
constexpr int kHeight = 420;

using style::kBackground;
const QColor kMuted = style::withAlpha(style::kMuted, 1.0);
const QColor kAccent = style::kTeal;
const QColor kError = style::rgba(1.0, 0.4, 0.4);

// Frames are given with the origin at the bottom left of the content area.
QRect frame(int x, int y, int w, int h) { return QRect(x, kHeight - y - h, w, h); }

// The layout is in pixels: font sizes follow it on every screen density.
QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal) {
    // Adding 0.5 before the cast rounds to the nearest pixel instead of cutting off: 12.5 becomes
    // 13, and 13 stays 13.
    return style::systemFont(static_cast<int>(size + 0.5), weight);
}

// Gives #AARRGGBB, a form Qt style sheets accept, so a colour's alpha survives the trip into the
// sheet.
QString colorCss(const QColor& c) { return c.name(QColor::HexArgb); }

// Closing the window is a decision of the controller, not of Qt.
class SignInWidget : public QWidget {
public:
    std::function<void()> onClose;

protected:
    // The callback runs after the base handler and only for an accepted event, so a refused close
    // never reaches the controller.
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && onClose) onClose();
    }
};

}  // namespace

LoginWindowController::LoginWindowController(Services services) : services_(std::move(services)) {}

LoginWindowController::~LoginWindowController() {
    if (window_) {
        // Set before the delete so that a close event during teardown could not lead
        // windowWillClose() to terminate the application. The widget has no parent, so nothing
        // else would delete it.
        closingQuietly_ = true;
        delete window_.data();
    }
}

QWidget* LoginWindowController::window() const { return window_.data(); }

void LoginWindowController::buildWindow() {
    auto* w = new SignInWidget;
    // Qt must not delete the widget on close: the controller still uses window_ after close()
    // returns and disposes of it in dropWindow().
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->setWindowTitle(QString::fromUtf8("Parlovo \xE2\x80\x94 Sign In"));
    // CustomizeWindowHint turns off the default title bar buttons, leaving the title and the close
    // button that are asked for here.
    w->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // The children have absolute positions and no layout, so the window cannot be allowed to
    // resize.
    w->setFixedSize(kWidth, kHeight);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Base, QColor(28, 28, 34));
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::PlaceholderText, QColor(120, 120, 130));
    pal.setColor(QPalette::Button, QColor(44, 44, 52));
    pal.setColor(QPalette::ButtonText, Qt::white);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    // The #primary, #google and #link selectors match the object names set on the buttons below; a
    // renamed button would lose its look. The two text buttons share "link" and add their own
    // colour.
    w->setStyleSheet(
        "QLineEdit { border: 1px solid #3a3a44; border-radius: 6px; padding: 0 8px; background: #1c1c22; color: white; "
        "}"
        "QLineEdit:focus { border-color: #3dffd9; }"
        "QPushButton#primary, QPushButton#google { border: 1px solid #3a3a44; border-radius: 7px; background: #2c2c34;"
        " color: white; }"
        "QPushButton#primary:disabled { color: #777; }"
        "QPushButton#primary:focus, QPushButton#google:focus { border-color: #3dffd9; }"
        "QPushButton#link { border: none; background: transparent; }");

    auto* logo = new QLabel("Parlovo", w);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(22);
    mono.setBold(true);
    logo->setFont(mono);
    logo->setStyleSheet("color: white;");
    logo->setAlignment(Qt::AlignCenter);
    logo->setGeometry(frame(90, 355, 200, 30));

    googleButton_ = new QPushButton("  Continue with Google", w);
    googleButton_->setObjectName("google");
    googleButton_->setFont(systemFont(13, QFont::Medium));
    googleButton_->setGeometry(frame(40, 310, 300, 34));
    googleButton_->setFocusPolicy(Qt::NoFocus);
    QObject::connect(googleButton_, &QPushButton::clicked, this, [this] { googleSignIn(); });

    for (int x : {40, 200}) {
        auto* line = new QFrame(w);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet("color: #2e2e36; background: #2e2e36;");
        line->setGeometry(frame(x, 280, 130, 1));
    }
    auto* orLabel = new QLabel("or", w);
    orLabel->setFont(systemFont(10));
    orLabel->setStyleSheet("color: " + colorCss(kMuted) + ";");
    orLabel->setAlignment(Qt::AlignCenter);
    orLabel->setGeometry(frame(180, 275, 20, 14));

    auto makeLabel = [&](const QString& text, int y) {
        auto* l = new QLabel(text, w);
        l->setFont(systemFont(11, QFont::Medium));
        l->setStyleSheet("color: " + colorCss(kMuted) + ";");
        l->setGeometry(frame(40, y, 300, 16));
    };
    makeLabel("Email", 245);
    emailField_ = new QLineEdit(w);
    emailField_->setPlaceholderText("you@example.com");
    emailField_->setFont(systemFont(13));
    emailField_->setGeometry(frame(40, 220, 300, 28));

    makeLabel("Password", 185);
    passwordField_ = new QLineEdit(w);
    passwordField_->setEchoMode(QLineEdit::Password);
    passwordField_->setPlaceholderText(QString::fromUtf8(
        "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"));
    passwordField_->setFont(systemFont(13));
    passwordField_->setGeometry(frame(40, 160, 300, 28));

    actionButton_ = new QPushButton("Sign In", w);
    actionButton_->setObjectName("primary");
    actionButton_->setFont(systemFont(14, QFont::DemiBold));
    actionButton_->setGeometry(frame(40, 115, 300, 34));
    QObject::connect(actionButton_, &QPushButton::clicked, this, [this] { actionButtonClicked(); });

    statusLabel_ = new QLabel(w);
    statusLabel_->setFont(systemFont(11));
    statusLabel_->setAlignment(Qt::AlignCenter);
    statusLabel_->setGeometry(frame(40, 85, 300, 20));

    toggleButton_ = new QPushButton("Don't have an account? Sign Up", w);
    toggleButton_->setObjectName("link");
    toggleButton_->setFont(systemFont(11));
    toggleButton_->setStyleSheet("color: " + colorCss(kAccent) + ";");
    toggleButton_->setCursor(Qt::PointingHandCursor);
    toggleButton_->setFocusPolicy(Qt::NoFocus);
    toggleButton_->setGeometry(frame(40, 55, 300, 20));
    QObject::connect(toggleButton_, &QPushButton::clicked, this, [this] { toggleMode(); });

    forgotButton_ = new QPushButton("Forgot Password?", w);
    forgotButton_->setObjectName("link");
    forgotButton_->setFont(systemFont(11));
    forgotButton_->setStyleSheet("color: " + colorCss(kMuted) + ";");
    forgotButton_->setCursor(Qt::PointingHandCursor);
    forgotButton_->setFocusPolicy(Qt::NoFocus);
    forgotButton_->setGeometry(frame(40, 30, 300, 20));
    QObject::connect(forgotButton_, &QPushButton::clicked, this, [this] { forgotPassword(); });

    // Tab order: e-mail -> password -> Sign In -> e-mail.
    QWidget::setTabOrder(emailField_, passwordField_);
    QWidget::setTabOrder(passwordField_, actionButton_);
    QWidget::setTabOrder(actionButton_, emailField_);

    // Return signs in from anywhere in the window, as the button's key equivalent.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), w);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [this] {
            if (actionButton_->isEnabled()) actionButtonClicked();
        });
    }

    setStatusColor(kError);
    w->onClose = [this] { windowWillClose(); };
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // Centres the window in the area left free by panels. With 1920 x 1040 available at the
        // origin, Qt's centre is (959, 519), and subtracting (190, 210) puts the window at (769,
        // 309).
        w->move(area.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    window_ = w;
    emailField_->setFocus();
}

// An existing window is reused with its fields as they were; raise() and activateWindow() bring it
// forward when it is already open behind others.
void LoginWindowController::showWindow() {
    if (!window_) buildWindow();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// window_ is cleared first, so replies that arrive later see no window, and the child pointers are
// reset because the children die with it. deleteLater() leaves the widget alive until control is
// back in the event loop, since the caller may be running inside one of its handlers.
void LoginWindowController::dropWindow() {
    if (!window_) return;
    QWidget* w = window_.data();
    window_.clear();
    emailField_ = passwordField_ = nullptr;
    actionButton_ = googleButton_ = toggleButton_ = forgotButton_ = nullptr;
    statusLabel_ = nullptr;
    w->deleteLater();
}

// Closes on the program's behalf: the flag makes windowWillClose() return at once. It is reset
// afterwards because the controller can build another window, whose close by the user must count
// again.
void LoginWindowController::close() {
    if (!window_) return;
    closingQuietly_ = true;
    window_->close();
    closingQuietly_ = false;
    dropWindow();
}

// Ends the application only when the close was not a quiet one, no session is reported, and both a
// delegate and a terminate callback are set.
void LoginWindowController::windowWillClose() {
    if (closingQuietly_) return;
    if (services_.isLoggedIn && services_.isLoggedIn()) return;
    if (delegate_ && services_.terminate) services_.terminate();
}

// statusText_ keeps the full message even when there is no label. The label shows what fits in its
// width, and the tooltip carries the rest.
void LoginWindowController::setStatus(const QString& text) {
    statusText_ = text;
    if (!statusLabel_) return;
    // One line, cut at the end with an ellipsis.
    QFontMetrics metrics(statusLabel_->font());
    statusLabel_->setText(metrics.elidedText(text, Qt::ElideRight, statusLabel_->width()));
    statusLabel_->setToolTip(text);
}

void LoginWindowController::setStatusColor(const QColor& color) {
    if (!statusLabel_) return;
    QPalette pal = statusLabel_->palette();
    pal.setColor(QPalette::WindowText, color);
    statusLabel_->setPalette(pal);
    statusLabel_->setStyleSheet("color: " + colorCss(color) + ";");
}

void LoginWindowController::actionButtonClicked() {
    if (!window_ || !actionButton_->isEnabled()) return;
    // Spaces around the e-mail are dropped, but the password is taken exactly as typed, since
    // spaces may belong to it.
    const std::string email = emailField_->text().trimmed().toStdString();
    const std::string password = passwordField_->text().toStdString();
    if (email.empty() || password.empty()) {
        setStatus("Please enter email and password");
        return;
    }
    // Counts characters as the user sees them. password.size() would count UTF-8 bytes, so three
    // "é" would already reach 6.
    if (graphemeCount(password) < 6) {
        setStatus("Password must be at least 6 characters");
        return;
    }
    setStatusColor(kMuted);
    setStatus("Signing in...");
    // Blocks a second request by click or by Return while this one is running; the reply enables
    // the button again.
    actionButton_->setEnabled(false);
    auto alive = alive_.token();
    // Copied out of services_ because the reply may come after the controller is gone, when no
    // member may be read.
    MainQueue* main = services_.mainQueue;
    services_.authManager->signIn(email, password, [this, alive, main](AuthResult<AuthSession> result) {
        main->post([this, alive, result] {
            // The liveness test has to come first: window_ is itself a member, and reading it
            // through a dead controller would be invalid.
            if (alive.expired() || !window_) return;
            actionButton_->setEnabled(true);
            if (result.ok()) {
                // The delegate is told before the window closes, because that close goes through
                // windowWillClose(), which asks isLoggedIn and may terminate if the answer is
                // still no.
                if (delegate_) delegate_->loginWindowDidAuthenticate(result.value());
                if (!window_) return;  // the delegate may have closed us already
                closingQuietly_ = false;
                window_->close();
                dropWindow();
                return;
            }
            setStatusColor(kError);
            setStatus(QString::fromStdString(result.errorDescription()));
        });
    });
}

void LoginWindowController::googleSignIn() {
    // Without a pending sign-in to hand the code back to, there is nothing to open.
    if (!services_.googleSignInStarted) return;
    // The state and code challenge of the pending sign-in go into the address that is opened. The
    // e-mail form stays usable meanwhile, as nothing is disabled here.
    const auto request = services_.googleSignInStarted();
    if (services_.openURL)
        services_.openURL(services_.authManager->getGoogleOAuthURL(request.state, request.codeChallenge));
    setStatusColor(kMuted);
    setStatus("Complete sign-in in your browser...");
}

void LoginWindowController::browserSignInDidFail(const std::string& message) {
    if (!window_) return;
    setStatusColor(kError);
    setStatus(QString::fromStdString(message));
}

// Despite its name this switches nothing in the window: it opens the sign-up page in the browser,
// or does nothing if the address is empty or no opener is set.
void LoginWindowController::toggleMode() {
    if (services_.openURL && !services_.signupURL.empty()) services_.openURL(services_.signupURL);
}

// Needs only the e-mail field. The reply takes the same guarded route through the main queue as in
// actionButtonClicked(), but the window stays open whatever the result, so the user can sign in
// afterwards.
void LoginWindowController::forgotPassword() {
    if (!window_) return;
    const std::string email = emailField_->text().trimmed().toStdString();
    if (email.empty()) {
        setStatus("Enter your email first");
        return;
    }
    setStatusColor(kMuted);
    setStatus("Sending reset email...");
    auto alive = alive_.token();
    MainQueue* main = services_.mainQueue;
    services_.authManager->resetPassword(email, [this, alive, main](AuthResult<AuthNothing> result) {
        main->post([this, alive, result] {
            if (alive.expired() || !window_) return;
            if (result.ok()) {
                setStatusColor(kAccent);
                setStatus("Reset email sent! Check your inbox.");
            } else {
                setStatusColor(kError);
                setStatus(QString::fromStdString(result.errorDescription()));
            }
        });
    });
}

}  // namespace parlovo
