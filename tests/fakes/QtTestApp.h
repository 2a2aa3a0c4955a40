#pragma once
// One QApplication for the widget tests, always on the offscreen platform (also inside the
// test desktop, where the desktop's own platform would show windows).
#include <QApplication>

namespace parlovo::test {

inline QApplication& qtTestApp() {
    static int argc = 1;
    static char name[] = "parlovo_widget_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace parlovo::test
