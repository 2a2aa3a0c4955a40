// A text field for the delivery tests: a QPlainTextEdit (or a QLineEdit with --line-edit)
// that writes its whole content to --out FILE once input has been quiet for 150 ms.
// Once the field has the keyboard focus it creates the file --out FILE.ready.
// --class NAME sets the WM_CLASS class, --app-id ID a native Wayland window's app_id;
// --terminal-paste makes the field read-only and pastes the clipboard only on Ctrl+Shift+V,
// like a terminal. --paste-delay MS makes it read-only and read the clipboard MS
// milliseconds after each Ctrl+V, like a slow application.
// --own-clipboard DIR: no window; owns the clipboard with text/plain, text/html and
// image/png read from DIR/plain, DIR/html and DIR/png until another client takes it.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QShortcut>
#include <QTimer>

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

int main(int argc, char** argv) {
    QString out, className = "TextTarget", ownDir, appId;
    bool lineEdit = false, terminalPaste = false;
    int pasteDelayMs = 0;
    for (int i = 1; i < argc; ++i) {
        QString a = argv[i];
        if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--class" && i + 1 < argc)
            className = argv[++i];
        else if (a == "--own-clipboard" && i + 1 < argc)
            ownDir = argv[++i];
        else if (a == "--line-edit")
            lineEdit = true;
        else if (a == "--terminal-paste")
            terminalPaste = true;
        else if (a == "--app-id" && i + 1 < argc)
            appId = argv[++i];
        else if (a == "--paste-delay" && i + 1 < argc)
            pasteDelayMs = QString(argv[++i]).toInt();
    }
    QApplication::setApplicationName(className);                       // becomes the WM_CLASS class
    if (!appId.isEmpty()) QGuiApplication::setDesktopFileName(appId);  // a native Wayland window's app_id
    QApplication app(argc, argv);

    if (!ownDir.isEmpty()) {
        auto* md = new QMimeData;
        md->setData("text/plain", readFile(ownDir + "/plain"));
        md->setData("text/html", readFile(ownDir + "/html"));
        md->setData("image/png", readFile(ownDir + "/png"));
        QApplication::clipboard()->setMimeData(md, QClipboard::Clipboard);
        QObject::connect(QApplication::clipboard(), &QClipboard::changed, [&](QClipboard::Mode m) {
            if (m == QClipboard::Clipboard && !QApplication::clipboard()->ownsClipboard()) app.quit();
        });
        app.setQuitOnLastWindowClosed(false);
        return app.exec();
    }

    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setInterval(150);
    std::function<QString()> content;
    QWidget* field = nullptr;
    if (lineEdit) {
        auto* edit = new QLineEdit;
        QObject::connect(edit, &QLineEdit::textChanged, &quiet, qOverload<>(&QTimer::start));
        content = [edit] { return edit->text(); };
        field = edit;
    } else {
        auto* edit = new QPlainTextEdit;
        QObject::connect(edit, &QPlainTextEdit::textChanged, &quiet, qOverload<>(&QTimer::start));
        content = [edit] { return edit->toPlainText(); };
        if (pasteDelayMs > 0) {
            // A slow application: it reads the clipboard this long after Ctrl+V.
            edit->setReadOnly(true);
            auto* paste = new QShortcut(QKeySequence("Ctrl+V"), edit);
            QObject::connect(paste, &QShortcut::activated, edit, [edit, pasteDelayMs] {
                QTimer::singleShot(pasteDelayMs, edit, [edit] {
                    edit->insertPlainText(QApplication::clipboard()->text(QClipboard::Clipboard));
                });
            });
        } else if (terminalPaste) {
            edit->setReadOnly(true);
            auto* paste = new QShortcut(QKeySequence("Ctrl+Shift+V"), edit);
            QObject::connect(paste, &QShortcut::activated, edit,
                             [edit] { edit->insertPlainText(QApplication::clipboard()->text(QClipboard::Clipboard)); });
        }
        field = edit;
    }
    QObject::connect(&quiet, &QTimer::timeout, [&] {
        QSaveFile f(out);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(content().toUtf8());
            f.commit();
        }
    });
    field->resize(800, 400);
    field->show();
    field->activateWindow();
    field->raise();
    // Keys sent before Qt has activated the window would go nowhere: tell the test when
    // they can come.
    QTimer readiness;
    readiness.setInterval(50);
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (!field->isActiveWindow() || !field->hasFocus()) return;
        QFile ready(out + ".ready");
        if (ready.open(QIODevice::WriteOnly)) readiness.stop();
    });
    readiness.start();
    return app.exec();
}
