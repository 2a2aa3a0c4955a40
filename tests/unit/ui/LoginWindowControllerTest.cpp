/*
 * Runs the sign-in window against a fake HTTP client and a virtual clock that serves as its main
 * queue. A test fills the fields, triggers an action, answers the recorded request with respond()
 * and then runs the clock, after which the status text, its colour and the window can be checked.
 * Effects outside the window are only recorded: opened addresses, requests to quit, and sessions
 * handed to the delegate. The status colour matters as much as the text, because some messages set
 * it and others keep the one before.
 */
#include "ui/signin/LoginWindowController.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "fakes/FakeHttpClient.h"
#include "fakes/QtTestApp.h"
#include "fakes/VirtualClock.h"

namespace parlovo {
namespace {

// Colours are compared as QRgb, with 8 bits per channel, so float components need no tolerance:
// 1.0, 0.4, 0.4 becomes 255, 102, 102.
const QRgb kMuted = QColor::fromRgbF(0.4f, 0.54f, 0.51f, 1).rgb();
const QRgb kAccent = QColor::fromRgbF(0.24f, 1.0f, 0.85f, 1).rgb();
const QRgb kError = QColor::fromRgbF(1.0f, 0.4f, 0.4f, 1).rgb();

const char* kSessionBody =
    R"({"access_token":"a.b.c","refresh_token":"r1","expires_in":3600,"user":{"id":"u-1","email":"ada@example.com"}})";

// Records each session it is given and whether the window was still open at that moment.
// onAuthenticate runs inside the callback, so a test can change state before the controller goes
// on to close the window.
struct Delegate : LoginWindowControllerDelegate {
    std::vector<AuthSession> sessions;
    bool windowOpenAtCallback = false;
    LoginWindowController* controller = nullptr;
    std::function<void()> onAuthenticate;
    void loginWindowDidAuthenticate(const AuthSession& s) override {
        sessions.push_back(s);
        windowOpenAtCallback = controller && controller->window() != nullptr;
        if (onAuthenticate) onAuthenticate();
    }
};

class LoginWindowTest : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the services can point at auth and
    // clock. The application has to exist before the controller creates its first widget. Every
    // test starts with the window shown and nobody signed in.
    LoginWindowTest() {
        test::qtTestApp();
        LoginWindowController::Services s;
        s.authManager = &auth;
        s.mainQueue = &clock;
        s.isLoggedIn = [this] { return loggedIn; };
        s.openURL = [this](const std::string& url) { opened.push_back(url); };
        s.terminate = [this] { ++terminations; };
        s.googleSignInStarted = [this] {
            // Fixed values, so that the address opened for the browser can be compared as text.
            ++googleStarts;
            return SignInCoordinator::BrowserSignIn{"st4te", "ch4llenge"};
        };
        s.signupURL = "https://example.com/signup/";
        controller = std::make_unique<LoginWindowController>(s);
        controller->setDelegate(&delegate);
        delegate.controller = controller.get();
        controller->showWindow();
    }

    // Sets the text directly without key events, so filling the fields never submits them.
    void type(const QString& email, const QString& password) {
        controller->emailField()->setText(email);
        controller->passwordField()->setText(password);
    }
    QRgb statusColor() const { return controller->statusLabel()->palette().color(QPalette::WindowText).rgb(); }
    // Valid only after a request has gone out, since it reads the last one recorded.
    std::string sentBody() const { return http->requests().back().body; }

    test::VirtualClock clock;
    std::shared_ptr<test::FakeHttpClient> http = std::make_shared<test::FakeHttpClient>();
    AuthManager auth{http, "http://127.0.0.1:9", "anon-key", "https://example.com/callback"};
    Delegate delegate;
    std::unique_ptr<LoginWindowController> controller;
    // Answers the window's isLoggedIn question. A test sets it where the real session would be
    // stored.
    bool loggedIn = false;
    int terminations = 0;
    int googleStarts = 0;
    std::vector<std::string> opened;
};

TEST_F(LoginWindowTest, LocalValidationSendsNothingAndKeepsTheColour) {
    struct Case {
        QString email, password;
        QString message;
    };
    // The last password is two accented letters, a flag, "a" and "b": 5 characters on screen, but
    // 8 code points and 16 bytes. Counting either of those would let it past the minimum of 6. An
    // email of only blanks and a newline counts as empty.
    const Case cases[] = {
        {"", "secret1", "Please enter email and password"},
        {"ada@example.com", "", "Please enter email and password"},
        {"  \n ", "secret1", "Please enter email and password"},
        {"ada@example.com", "12345", "Password must be at least 6 characters"},
        // Five user-perceived characters, though more bytes and code points.
        {"ada@example.com",
         QString::fromUtf8("e\xCC\x81"
                           "e\xCC\x81"
                           "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
                           "ab"),
         "Password must be at least 6 characters"},
    };
    for (const auto& c : cases) {
        type(c.email, c.password);
        controller->actionButtonClicked();
        EXPECT_EQ(controller->statusText(), c.message) << c.email.toStdString() << "/" << c.password.toStdString();
    }
    EXPECT_EQ(http->requests().size(), 0u);
    // Validation changes only the text, so this is the colour a new window starts with. After a
    // Google sign-in has begun, the same message appears muted.
    EXPECT_EQ(statusColor(), kError);
}

TEST_F(LoginWindowTest, SendsTrimmedEmailAndExactPasswordAndIgnoresReturnWhileInFlight) {
    type(" \n ada@example.com \t", " pass6 ");
    // The first Return sends the request, and nothing answers it during this test. The second
    // Return and the button click therefore arrive while it is in flight and must not send
    // another.
    QTest::keyClick(controller->passwordField(), Qt::Key_Return);
    QTest::keyClick(controller->emailField(), Qt::Key_Return);
    controller->actionButtonClicked();

    ASSERT_EQ(http->requests().size(), 1u);
    // The email loses its surrounding blanks, but the password keeps its spaces, since they may be
    // part of it.
    EXPECT_EQ(sentBody(), R"({"email":"ada@example.com","password":" pass6 "})");
    EXPECT_EQ(controller->statusText(), "Signing in...");
    EXPECT_EQ(statusColor(), kMuted);
    EXPECT_FALSE(controller->actionButton()->isEnabled());
}

TEST_F(LoginWindowTest, RefusedSignInShowsTheServersMessageInRedAndKeepsTheWindow) {
    type("ada@example.com", "wrong-password");
    controller->actionButtonClicked();
    // The text shown comes from error_description, not from the short error code.
    http->respond(400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})");
    clock.runUntilIdle();

    EXPECT_EQ(controller->statusText(), "Invalid login credentials");
    EXPECT_EQ(statusColor(), kError);
    EXPECT_TRUE(controller->actionButton()->isEnabled());
    EXPECT_NE(controller->window(), nullptr);
    EXPECT_TRUE(delegate.sessions.empty());
}

TEST_F(LoginWindowTest, SuccessReachesTheDelegateBeforeTheWindowClosesAndDoesNotQuit) {
    delegate.onAuthenticate = [this] { loggedIn = true; };  // the delegate stores the session
    type("ada@example.com", "secret1");
    controller->actionButtonClicked();
    http->respond(200, kSessionBody);
    clock.runUntilIdle();

    ASSERT_EQ(delegate.sessions.size(), 1u);
    EXPECT_EQ(delegate.sessions[0].email, "ada@example.com");
    // The order matters: the delegate marks the user as signed in while the window is still open,
    // so the closing that follows is not taken for a user giving up, and nothing quits.
    EXPECT_TRUE(delegate.windowOpenAtCallback);
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(terminations, 0);
}

TEST_F(LoginWindowTest, ClosingWhileSignedOutQuitsAndCloseAfterOAuthDoesNot) {
    controller->window()->close();
    EXPECT_EQ(terminations, 1);

    controller->showWindow();
    // loggedIn is still false here, so the unchanged count shows that closing through the
    // controller does not quit, unlike closing the window itself.
    controller->close();  // the OAuth path: the session is stored by then
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(controller->window(), nullptr);
}

TEST_F(LoginWindowTest, PasswordResetMessagesAndColours) {
    controller->forgotPassword();
    EXPECT_EQ(controller->statusText(), "Enter your email first");
    EXPECT_EQ(http->requests().size(), 0u);

    // A reset needs only the email, so the empty password must not stop it.
    type("ada@example.com", "");
    controller->forgotPassword();
    EXPECT_EQ(controller->statusText(), "Sending reset email...");
    EXPECT_EQ(statusColor(), kMuted);
    http->respond(200, "{}");
    clock.runUntilIdle();
    EXPECT_EQ(controller->statusText(), "Reset email sent! Check your inbox.");
    EXPECT_EQ(statusColor(), kAccent);

    // The address is still in the field, so this sends a second request. Its failure must replace
    // both the success text and the accent colour.
    controller->forgotPassword();
    http->respond(500, "{}");
    clock.runUntilIdle();
    EXPECT_EQ(controller->statusText(), "Failed to send reset email");
    EXPECT_EQ(statusColor(), kError);
}

TEST_F(LoginWindowTest, GoogleOpensTheBrowserAndLaterValidationStaysMuted) {
    controller->googleSignIn();
    ASSERT_EQ(opened.size(), 1u);
    // The pending sign-in's state rides in the callback address, its code challenge beside it.
    EXPECT_EQ(opened[0].rfind("http://127.0.0.1:9/auth/v1/authorize?provider=google&redirect_to="
                              "https%3A%2F%2Fexample.com%2Fcallback%3Fstate%3Dst4te"
                              "&code_challenge=ch4llenge&code_challenge_method=s256&_t=",
                              0),
              0u)
        << opened[0];
    EXPECT_EQ(googleStarts, 1);
    EXPECT_EQ(controller->statusText(), "Complete sign-in in your browser...");

    controller->actionButtonClicked();  // empty fields
    EXPECT_EQ(controller->statusText(), "Please enter email and password");
    // The muted colour was left by the waiting text, and validation does not touch it.
    EXPECT_EQ(statusColor(), kMuted);

    // Switching to sign-up opens the web page instead of changing the form.
    controller->toggleMode();
    EXPECT_EQ(opened.back(), "https://example.com/signup/");
}

// The auth service's error redirect ends the wait in the browser: its reason is shown.
TEST_F(LoginWindowTest, AFailedBrowserSignInReplacesTheWaitingText) {
    controller->googleSignIn();
    controller->browserSignInDidFail("Access denied by the user");

    EXPECT_EQ(controller->statusText(), "Access denied by the user");
    EXPECT_EQ(statusColor(), kError);
    // The user must be able to start another attempt from the same window.
    EXPECT_TRUE(controller->googleButton()->isEnabled());
}

TEST_F(LoginWindowTest, ShowWindowTwiceKeepsOneWindow) {
    QWidget* first = controller->window();
    controller->showWindow();
    EXPECT_EQ(controller->window(), first);
}

}  // namespace
}  // namespace parlovo
