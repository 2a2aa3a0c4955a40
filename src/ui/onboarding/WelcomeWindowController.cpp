/*
 * Builds and runs the welcome window: a fixed 600 by 620 window over a taller scrolling page of
 * cards that say where the program lives, how to record and where the settings are. showWindow()
 * builds it when none is open, placing widgets by absolute frames counted from the bottom edge.
 * Get Started goes through dismiss(), which closes the window; that and the title bar's close
 * button both reach windowWillClose() through the close event. There the seen flag is written and
 * the delegate is told last, because it may release the controller. By then window_ is already
 * empty, which is how the destructor and a later showWindow() know that this window is done.
 */
#include "ui/onboarding/WelcomeWindowController.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QWidget>
#include <cmath>
#include <functional>

#include "base/DiagnosticLog.h"
#include "ui/Style.h"

namespace parlovo {

namespace {

using namespace style;

const QColor kCardBg = rgba(0.10, 0.10, 0.14);

constexpr int kContentWidth = 600;
constexpr int kContentHeight = 620;
// Taller than the window by 160, which is the scroll range. Frames on the page count from its
// bottom edge, so raising this by 20 moves everything on the page 20 further down from its top.
constexpr int kPageHeight = 780;
constexpr int kScrollOriginY = 160;  // from the page's bottom: its top 620 are shown

// drawSymbol() has one case for each of these and no default, so a new symbol without a case there
// gives an empty transparent picture.
enum class Symbol { Mic, MenuBar, Gear, QuitAndReopen };

// Our own drawings of the page's five symbols, tinted.
QPixmap drawSymbol(Symbol symbol, int size, QColor tint, qreal dpr) {
    // Allocated in device pixels but drawn in logical ones: a 44 px symbol at ratio 2 gets 88 by
    // 88 pixels while the painter's coordinates still run from 0 to 44. The ratio has to be set
    // before the painter opens on the pixmap.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // The stroke is 8% of the size, with a floor of 1.5 that takes over below about 19 px: 44
    // gives 3.52 and 28 gives 2.24.
    QPen pen(tint, std::max(1.5, s * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (symbol) {
        case Symbol::Mic: {
            p.setPen(Qt::NoPen);
            p.setBrush(tint);
            p.drawRoundedRect(QRectF(s * 0.34, s * 0.06, s * 0.32, s * 0.54), s * 0.16, s * 0.16);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
            // Starting at 180 and sweeping 180 passes through the bottom, which makes the U under
            // the capsule; its lowest point is at 0.22 + 0.52 = 0.74, where the stem begins.
            p.drawArc(QRectF(s * 0.22, s * 0.22, s * 0.56, s * 0.52), 180 * 16, 180 * 16);
            p.drawLine(QPointF(s * 0.5, s * 0.74), QPointF(s * 0.5, s * 0.9));
            p.drawLine(QPointF(s * 0.36, s * 0.9), QPointF(s * 0.64, s * 0.9));
            break;
        }
        case Symbol::MenuBar: {
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            const QRectF frame(s * 0.08, s * 0.16, s * 0.84, s * 0.68);
            p.drawRoundedRect(frame, s * 0.08, s * 0.08);
            p.setPen(Qt::NoPen);
            p.setBrush(tint);
            p.drawRect(QRectF(frame.left(), frame.top(), frame.width(), s * 0.14));
            p.setPen(pen);
            p.drawLine(QPointF(s * 0.5, s * 0.74), QPointF(s * 0.5, s * 0.42));
            p.drawLine(QPointF(s * 0.38, s * 0.54), QPointF(s * 0.5, s * 0.42));
            p.drawLine(QPointF(s * 0.62, s * 0.54), QPointF(s * 0.5, s * 0.42));
            break;
        }
        case Symbol::Gear: {
            const QPointF c(s / 2, s / 2);
            QPainterPath gear;
            gear.addEllipse(c, s * 0.3, s * 0.3);
            for (int i = 0; i < 8; ++i) {
                QPainterPath tooth;
                // The tooth is built around the origin, from 0.24 to 0.44 of the size away from
                // it. Its inner end lies inside the disc of radius 0.3, so the union leaves no gap
                // between them.
                tooth.addRoundedRect(QRectF(-s * 0.08, -s * 0.44, s * 0.16, s * 0.2), s * 0.03, s * 0.03);
                QTransform t;
                // Qt applies the transform added last first: the tooth turns about the origin and
                // is then moved to the centre. With the two calls swapped it would swing around
                // the pixmap's corner.
                t.translate(c.x(), c.y());
                t.rotate(i * 45.0);
                gear = gear.united(t.map(tooth));
            }
            QPainterPath hole;
            hole.addEllipse(c, s * 0.12, s * 0.12);
            p.setPen(Qt::NoPen);
            p.setBrush(tint);
            // The hub is cut out of the path rather than painted over, so whatever lies behind the
            // symbol shows through it.
            p.drawPath(gear.subtracted(hole));
            break;
        }
        case Symbol::QuitAndReopen: {
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
            QPainterPath turn;
            turn.moveTo(s * 0.66, s * 0.72);
            turn.lineTo(s * 0.66, s * 0.48);
            // Sweeps from the right end over the top to the left end; arcTo() itself joins the end
            // of the previous line to the start of the arc. The path stays open and is stroked
            // without a brush, and the two lines after it form an arrowhead with its tip at (0.34,
            // 0.58).
            turn.arcTo(QRectF(s * 0.34, s * 0.30, s * 0.32, s * 0.32), 0, 180);
            turn.lineTo(s * 0.34, s * 0.52);
            p.drawPath(turn);
            p.drawLine(QPointF(s * 0.34, s * 0.58), QPointF(s * 0.25, s * 0.47));
            p.drawLine(QPointF(s * 0.34, s * 0.58), QPointF(s * 0.43, s * 0.47));
            break;
        }
    }
    return pixmap;
}

// The picture is drawn as a square of the frame's width, so the frame should be square too. The
// description serves both as the tooltip and as the name read by assistive technology.
QLabel* makeSymbol(Symbol symbol, const QString& description, QRect frame, QWidget* parent) {
    auto* image = new QLabel(parent);
    image->setGeometry(frame);
    image->setAccessibleName(description);
    image->setToolTip(description);
    image->setPixmap(drawSymbol(symbol, frame.width(), kTeal, parent->devicePixelRatioF()));
    image->setStyleSheet("background: transparent;");
    return image;
}

QPushButton* makeButton(const QString& title, QRect frame, int pixels, QFont::Weight weight, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setGeometry(frame);
    button->setFont(systemFont(pixels, weight));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QString("QPushButton { color: %1; background-color: rgba(255, 255, 255, 0.10);"
                                  " border: 1px solid rgba(255, 255, 255, 0.16); border-radius: 7px; }"
                                  "QPushButton:hover { background-color: rgba(255, 255, 255, 0.16); }"
                                  "QPushButton:pressed { background-color: rgba(255, 255, 255, 0.24); }")
                              .arg(css(kTeal)));
    return button;
}

// The top-level window: reports its closing to the controller, whatever closed it.
class WelcomeWindow : public QWidget {
public:
    // CustomizeWindowHint turns off the default window decorations, so that only the hints listed
    // here are requested: a title and a close button, without minimise or maximise.
    WelcomeWindow()
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {}
    // Runs at most once for each time it is set, since closeEvent() clears it before calling. It
    // may be empty.
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        // Copied first: the handler may release the controller that set it.
        auto handler = onClose;
        // Cleared before the call, so a further close event, even one raised from inside the
        // handler, does not report the closing again.
        onClose = nullptr;
        if (handler) handler();
    }
};

}  // namespace

// Reads the display names of the two gestures. A name that is not stored leaves the member at its
// initial value.
OnboardingHotkeys OnboardingHotkeys::fromDefaults(const UserDefaults& defaults) {
    OnboardingHotkeys hotkeys;
    if (auto v = defaults.getString("hotkey.long.display")) hotkeys.longDisplay = *v;
    if (auto v = defaults.getString("hotkey.short.display")) hotkeys.shortDisplay = *v;
    return hotkeys;
}

// Stores its arguments and builds nothing; the window waits for showWindow(). The defaults may be
// null: each use in the methods below checks first, and then nothing is remembered.
WelcomeWindowController::WelcomeWindowController(std::shared_ptr<UserDefaults> defaults, OnboardingHotkeys hotkeys,
                                                 QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), hotkeys_(std::move(hotkeys)) {}

WelcomeWindowController::~WelcomeWindowController() {
    // Released while the window is open (or from inside its close): take it down without
    // further callbacks; deleted later because we may be inside its own close handling.
    if (auto* w = static_cast<WelcomeWindow*>(window_.data())) {
        // The handler holds a bare pointer to this controller, so it has to go before the
        // controller does. After dismiss() or windowWillClose() window_ is empty and this block is
        // skipped.
        w->onClose = nullptr;
        w->hide();
        w->deleteLater();
    }
}

// Splits a hotkey's display name into one text per key cap. "Double-tap Ctrl" gives Ctrl twice,
// "Ctrl+Shift+D" gives Ctrl, Shift and D, and a name with neither form comes back whole, so the
// result has at least one element. The double-tap prefix is tested first, so a plus sign after it
// does not split.
std::vector<std::string> WelcomeWindowController::badgeTexts(const std::string& display) {
    static const std::string doubleTap = "Double-tap ";
    if (display.rfind(doubleTap, 0) == 0) {
        const std::string key = display.substr(doubleTap.size());
        return {key, key};
    }
    if (display.find('+') != std::string::npos) {
        std::vector<std::string> pieces;
        std::size_t start = 0;
        while (true) {
            const std::size_t plus = display.find('+', start);
            // For "Ctrl+D" the first pass finds the plus at 4, takes four characters and moves the
            // start to 5; the second finds none, takes the rest, "D", and ends the loop.
            pieces.push_back(display.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
            if (plus == std::string::npos) break;
            start = plus + 1;
        }
        return pieces;
    }
    return {display};
}

// The style is tied to the object name because style sheets reach child widgets and QLabel is
// itself a QFrame: a plain QFrame rule would give each label in the card this background and
// rounding.
QFrame* WelcomeWindowController::makeCard(QRect frame, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName("card");
    card->setGeometry(frame);
    card->setStyleSheet(QString("QFrame#card { background-color: %1; border-radius: 12px; }").arg(css(kCardBg)));
    return card;
}

// Builds one key cap sized to its text, with 14 px of room at either side and 6 above and below.
// The position is left to the caller, which needs the finished size for it.
QFrame* WelcomeWindowController::makeKeyBadge(const QString& text, QWidget* parent) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    font.setBold(true);
    auto* cap = new QFrame(parent);
    auto* label = new QLabel(text, cap);
    label->setFont(font);
    // Measured with the font the label draws with: what it does not set (letter spacing, for
    // one) comes from the desktop's font.
    const QFontMetricsF metrics(label->font());
    // Rounded up, plus 4 spare pixels, so that fractional widths do not clip the last letter. A
    // text 28.8 wide gives 33, and a cap of 33 + 28 = 61.
    const int w = static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + 4;
    const int h = static_cast<int>(std::ceil(metrics.height()));

    cap->setObjectName("keyCap");
    cap->setProperty("keyText", text);
    cap->resize(w + 28, h + 12);
    cap->setStyleSheet(QString("QFrame#keyCap { background-color: %1; border-radius: 6px; }")
                           .arg(css(QColor::fromRgbF(0.16f, 0.18f, 0.22f, 1.0f))));

    // The key's lower edge.
    auto* edge = new QFrame(cap);
    edge->setObjectName("keyCapEdge");
    edge->setGeometry(fromBottom(0, 0, w + 28, 3, h + 12));
    edge->setStyleSheet(QString("QFrame#keyCapEdge { background-color: %1; border-bottom-left-radius: 6px;"
                                " border-bottom-right-radius: 6px; }")
                            .arg(css(QColor::fromRgbF(0.08f, 0.08f, 0.12f, 1.0f))));

    label->setObjectName("keyCapText");
    label->raise();  // over the edge, under the border, as before
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(fromBottom(14, 6, w, h, h + 12));
    label->setStyleSheet(QString("color: %1; background: transparent;").arg(css(kTeal)));

    // The border goes over the lower edge, as a layer's border is drawn over its sublayers.
    auto* border = new QFrame(cap);
    border->setObjectName("keyCapBorder");
    border->setGeometry(0, 0, w + 28, h + 12);
    // The border frame covers the whole cap and lies on top, so without this it would take the
    // mouse events meant for what is under it.
    border->setAttribute(Qt::WA_TransparentForMouseEvents);
    border->setStyleSheet(QString("QFrame#keyCapBorder { background: transparent; border: 1px solid %1;"
                                  " border-radius: 6px; }")
                              .arg(css(withAlpha(kTeal, 0.4))));
    return cap;
}

// The height is fixed at 32 and not fitted to the text: a caller's text has to wrap within that at
// the given width, or its end is cut off. Callers repeat the 32 when they work out the position.
QLabel* WelcomeWindowController::makeWrappingLabel(const QString& text, int width, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(systemFont(11, QFont::Normal));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setStyleSheet(QString("color: %1; background: transparent;").arg(css(withAlpha(kOffWhite, 0.6))));
    label->resize(width, 32);
    return label;
}

// An open window is reused and brought to the front. Once closed, window_ is empty and the next
// call builds a new one, which reads the stored settings again.
void WelcomeWindowController::showWindow() {
    if (!window_) build();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// Lays out the whole page once. The hotkey names and desktopShortcuts_ are read here, so setting
// them while the window is open does not change what it shows.
void WelcomeWindowController::build() {
    auto* window = new WelcomeWindow();
    window->setObjectName("welcomeWindow");
    window->setWindowTitle("Welcome to Parlovo");
    window->setFixedSize(kContentWidth, kContentHeight);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, kBackground);
    palette.setColor(QPalette::Base, kBackground);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    // Captures the controller without keeping it alive; the destructor clears this handler for
    // that reason.
    window->onClose = [this] { windowWillClose(); };

    auto* scroll = new QScrollArea(window);
    scroll->setObjectName("welcomeScroll");
    scroll->setGeometry(0, 0, kContentWidth, kContentHeight);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A thin scroller over the content, in the manner of an overlay scroller.
    scroll->setStyleSheet(
        "QScrollArea { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 0.28); border-radius: 2px;"
        " min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
    scroll->viewport()->setAutoFillBackground(false);

    auto* page = new QWidget();
    page->setObjectName("welcomePage");
    page->setFixedSize(kContentWidth, kPageHeight);
    page->setAutoFillBackground(true);
    page->setPalette(palette);
    // The parent height for frames placed directly on the page: the mic at y 720 and 44 high lands
    // 780 - 720 - 44 = 16 from the top. Frames inside a card take that card's height instead.
    const int H = kPageHeight;

    // 1-3: mic, title, subtitle.
    makeSymbol(Symbol::Mic, "Mic", fromBottom(278, 720, 44, 44, H), page);
    makeLabel("Welcome to Parlovo", fromBottom(20, 680, 560, 28, H), systemFont(22, QFont::Bold), Qt::white,
              Qt::AlignHCenter, page);
    makeLabel("Here's everything you need to know.", fromBottom(20, 654, 560, 18, H), systemFont(13, QFont::Normal),
              withAlpha(kOffWhite, 0.7), Qt::AlignHCenter, page);

    // 4: card A, where the program lives.
    {
        auto* card = makeCard(fromBottom(50, 546, 500, 90, H), page);
        card->setProperty("cardName", "A");
        makeSymbol(Symbol::MenuBar, "System tray", fromBottom(16, 52, 28, 28, 90), card);
        makeLabel("Parlovo lives in your system tray", fromBottom(52, 54, 432, 18, 90), systemFont(13, QFont::DemiBold),
                  Qt::white, Qt::AlignLeft, card);
        auto* text = makeWrappingLabel(
            "Look for the mic icon in your system tray. Click it to see your account, "
            "usage, history, and settings. No taskbar button \u2014 it stays out of "
            "your way.",
            464, card);
        text->move(fromBottom(18, 10, 464, 32, 90).topLeft());
    }

    // 5: section label.
    makeLabel("How to record", fromBottom(54, 516, 200, 16, H), systemFont(11, QFont::DemiBold), withAlpha(kTeal, 0.7),
              Qt::AlignLeft, page);

    const auto captionFont = systemFont(12, QFont::DemiBold);
    const auto noteFont = systemFont(11, QFont::Normal);
    const auto noteColor = withAlpha(kOffWhite, 0.6);

    // 6: card B, the long gesture, one cap per key (or, where the desktop runs our
    // shortcuts, one card offering them in place of B and C).
    if (desktopShortcuts_) {
        // Both this card and the pair it replaces depend on desktopShortcuts_, tested here and
        // again for card C; the two tests must agree, or cards would overlap.
        buildDesktopShortcutCard(page);
    } else {
        auto* card = makeCard(fromBottom(50, 428, 500, 82, H), page);
        card->setProperty("cardName", "B");
        int x = 16;
        for (const auto& key : badgeTexts(hotkeys_.longDisplay)) {
            auto* cap = makeKeyBadge(QString::fromStdString(key), card);
            // The cap's height follows the desktop's font, so its bottom is what is fixed: 44 is 4
            // above the caption's top at 24 + 16 = 40, and a taller cap grows upward.
            cap->move(fromBottom(x, 44, cap->width(), cap->height(), 82).topLeft());
            // Each cap starts 8 after the one before: a first cap 61 wide puts the second at 16 +
            // 61 + 8 = 85.
            x += cap->width() + 8;
        }
        makeLabel(QString::fromStdString(hotkeys_.longDisplay + " to start. Tap again to stop."),
                  fromBottom(16, 24, 468, 16, 82), captionFont, Qt::white, Qt::AlignLeft, card);
        makeLabel("For dictating paragraphs, emails, notes", fromBottom(16, 6, 468, 14, 82), noteFont, noteColor,
                  Qt::AlignLeft, card);
    }

    // 7: card C, the short gesture: one cap, without the "Hold " of its name.
    if (!desktopShortcuts_) {
        auto* card = makeCard(fromBottom(50, 336, 500, 82, H), page);
        card->setProperty("cardName", "C");
        QString key = QString::fromStdString(hotkeys_.shortDisplay);
        // "Hold Fn" puts "Fn" on the cap, while the caption below uses the full name and reads
        // "Hold Fn to record. Release to stop." Unlike card B, a combination is not split here and
        // stays on one cap.
        key.remove("Hold ");
        auto* cap = makeKeyBadge(key, card);
        cap->move(fromBottom(16, 44, cap->width(), cap->height(), 82).topLeft());
        makeLabel(QString::fromStdString(hotkeys_.shortDisplay + " to record. Release to stop."),
                  fromBottom(16, 24, 468, 16, 82), captionFont, Qt::white, Qt::AlignLeft, card);
        makeLabel("For quick messages, search queries", fromBottom(16, 6, 468, 14, 82), noteFont, noteColor,
                  Qt::AlignLeft, card);
    }

    // 8: where the words go.
    makeLabel("Your words appear wherever your cursor is.", fromBottom(50, 316, 500, 14, H), noteFont,
              withAlpha(kOffWhite, 0.5), Qt::AlignHCenter, page);

    // 9: card D, preferences.
    {
        auto* card = makeCard(fromBottom(50, 192, 500, 110, H), page);
        card->setProperty("cardName", "D");
        makeSymbol(Symbol::Gear, "Preferences", fromBottom(16, 72, 28, 28, 110), card);
        makeLabel("Customize your experience", fromBottom(52, 74, 432, 18, 110), systemFont(13, QFont::DemiBold),
                  Qt::white, Qt::AlignLeft, card);
        // Narrower than in the other cards: starting at 18 and 350 wide it ends at 368, just
        // before the button at 370.
        auto* text = makeWrappingLabel(
            "Change your hotkeys, language, or overlay style. Access Preferences anytime "
            "from the tray icon.",
            350, card);
        text->move(fromBottom(18, 14, 350, 32, 110).topLeft());
        auto* button = makeButton("Open Preferences", fromBottom(370, 14, 118, 28, 110), 11, QFont::Medium, card);
        button->setObjectName("openPreferencesButton");
        // Asking for the preferences leaves this window open and does not mark it as seen.
        connect(button, &QPushButton::clicked, this, &WelcomeWindowController::openPreferences);
    }

    // 10: card E, quitting and reopening.
    {
        auto* card = makeCard(fromBottom(50, 98, 500, 80, H), page);
        card->setProperty("cardName", "E");
        makeSymbol(Symbol::QuitAndReopen, "Quit and reopen", fromBottom(16, 42, 28, 28, 80), card);
        makeLabel("Closing & reopening", fromBottom(52, 44, 432, 18, 80), systemFont(13, QFont::DemiBold), Qt::white,
                  Qt::AlignLeft, card);
        auto* text = makeWrappingLabel(
            "To quit, click the tray icon and choose Quit. To reopen, launch Parlovo "
            "from your application menu \u2014 it'll appear right back in your tray.",
            464, card);
        text->move(fromBottom(18, 8, 464, 32, 80).topLeft());
    }

    // The offer to start with the desktop session; written only when the user chooses.
    auto* login = makeCheckbox("Start Parlovo at login", fromBottom(225, 79, 170, 18, H),
                               defaults_ && defaults_->getBool(names::kLaunchAtLoginKey).value_or(false), page, 11,
                               withAlpha(kOffWhite, 0.7));
    login->setObjectName("launchAtLoginCheckbox");
    // Connected after makeCheckbox() has set the initial state, so that showing a stored "on" does
    // not write it back or run the callback.
    connect(login, &QCheckBox::toggled, this, [this](bool on) {
        if (defaults_) defaults_->setBool(names::kLaunchAtLoginKey, on);
        // Called after the store is written, so that a handler reading the setting sees the new
        // value.
        if (launchAtLoginChanged_) launchAtLoginChanged_();
    });

    // 11: Get Started, also on Return.
    auto* start = makeButton("Get Started", fromBottom(200, 34, 200, 40, H), 15, QFont::DemiBold, page);
    start->setObjectName("getStartedButton");
    connect(start, &QPushButton::clicked, this, &WelcomeWindowController::dismiss);
    // Qt has separate codes for the main Return key and the keypad's Enter. As window shortcuts
    // they work whichever control has the focus.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &WelcomeWindowController::dismiss);
    }

    // The scroll area takes ownership of the page, so deleting the window deletes the page and all
    // its cards as well.
    scroll->setWidget(page);
    // The page keeps its fixed size; its absolute frames would not follow a resize.
    scroll->setWidgetResizable(false);
    // Show the page's top: the visible rectangle starts 160 above the page's bottom.
    scroll->verticalScrollBar()->setValue(kPageHeight - kScrollOriginY - kContentHeight);

    // Centred in the area that panels leave free: for 1920 by 1040 at the origin the centre is
    // (959, 519) and the window goes to (659, 209). With no primary screen the placement is left
    // to the system.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(kContentWidth / 2, kContentHeight / 2));
    }
    // Set once the window is complete. The destructor casts this pointer to WelcomeWindow, so
    // nothing else may be stored in it.
    window_ = window;
    page_ = page;
}

void WelcomeWindowController::openPreferences() {
    if (delegate_) delegate_->welcomeWindowDidRequestPreferences();
}

// Get Started, Return and Enter end here. With no window open it just writes the seen flag, and
// the delegate hears nothing.
void WelcomeWindowController::dismiss() {
    if (defaults_) defaults_->setBool(kSeenKey, true);
    QWidget* window = window_.data();
    // Emptied before close(), which runs windowWillClose() before it returns: that call then skips
    // its own clean-up, and a showWindow() made from the delegate builds a new window instead of
    // reviving this one.
    window_ = nullptr;
    page_ = nullptr;
    if (!window) return;
    // Deleted later, and nothing of ours is touched after close(): the completion it runs may
    // release this controller.
    window->deleteLater();
    window->close();
}

// Requires desktopShortcuts_ to be set; build() checks it before calling.
void WelcomeWindowController::buildDesktopShortcutCard(QWidget* page) {
    // The room of cards B and C with the gap between them, 82 + 10 + 82, so that what lies above
    // and below keeps its place.
    constexpr int kCardHeight = 174;
    auto* card = makeCard(fromBottom(50, 336, 500, kCardHeight, kPageHeight), page);
    card->setProperty("cardName", "B");
    makeLabel("Start and stop with a keyboard shortcut", fromBottom(16, 144, 468, 18, kCardHeight),
              systemFont(13, QFont::DemiBold), Qt::white, Qt::AlignLeft, card);
    auto* chords = makeWrappingLabel(QString::fromStdString(desktopShortcuts_->describe()), 468, card);
    chords->setObjectName("desktopShortcutsLabel");
    chords->move(fromBottom(16, 104, 468, 32, kCardHeight).topLeft());
    auto* button =
        makeButton("Set up a keyboard shortcut", fromBottom(16, 62, 200, 28, kCardHeight), 11, QFont::Medium, card);
    button->setObjectName("desktopShortcutsButton");
    button->setEnabled(!desktopShortcuts_->isOn());
    // The label and the button are captured as bare pointers; both are children of the same card
    // and are deleted together with it.
    connect(button, &QPushButton::clicked, this, [this, chords, button] {
        Status st = desktopShortcuts_->turnOn();
        chords->setText(QString::fromStdString(st.ok() ? desktopShortcuts_->describe() : "Not set up: " + st.error()));
        // Success disables the button, as when the shortcuts were already on; after a failure it
        // stays enabled for another try, with the error shown in the label.
        button->setEnabled(!st.ok());
    });
    makeLabel("Hold-to-talk is not possible on GNOME 43.", fromBottom(16, 20, 468, 14, kCardHeight),
              systemFont(11, QFont::Normal), withAlpha(kOffWhite, 0.6), Qt::AlignLeft, card)
        ->setObjectName("holdToTalkLabel");
}

// Runs inside the window's close event, for the title bar's button as well as for dismiss(), which
// has emptied window_ beforehand.
void WelcomeWindowController::windowWillClose() {
    // Whatever closed it, the window is done: a later showWindow() builds a new one.
    if (QWidget* window = window_.data()) {
        window_ = nullptr;
        page_ = nullptr;
        // Deletion has to wait for the event loop, because the window's own closeEvent() is still
        // on the stack.
        window->deleteLater();
    }
    // Closing from the title bar counts as having seen the page too. After dismiss() this writes
    // the same value a second time.
    if (defaults_) defaults_->setBool(kSeenKey, true);
    if (!delegate_) return;
    // The delegate may release this controller here, so no member may be used after this call.
    delegate_->welcomeWindowDidFinish();
    v2log("Onboarding complete \u2014 menu bar icon flashed");
}

}  // namespace parlovo
