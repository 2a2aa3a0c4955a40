// Program entry.
#include <QApplication>
#include <cstring>
#include <iostream>

#include "app/DiagnosticLog.h"
#include "app/DeploymentSettings.h"

// Answers --version in any argument position before settings are loaded, so it works without a
// usable configuration or a display.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--version")) {
            std::cout << "parlovo " << PARLOVO_VERSION << "\n";
            return 0;
        }
    // Loaded before QApplication exists, so a settings error reaches the terminal even without a
    // display.
    auto settings = parlovo::DeploymentSettings::load();
    if (!settings) {
        std::cerr << "parlovo: " << settings.error() << "\n";
        return 1;
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    parlovo::v2log("Parlovo " PARLOVO_VERSION " starting");
    return 0;
}
