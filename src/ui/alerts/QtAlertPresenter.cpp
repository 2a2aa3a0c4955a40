/*
 * Turns an Alert into a QMessageBox, blocks in its event loop, and maps the clicked button back to
 * its index in the alert's button list.
 */
#include "ui/alerts/QtAlertPresenter.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace parlovo {

std::optional<std::size_t> QtAlertPresenter::runModal(const Alert& alert) {
    QMessageBox box;
    box.setWindowTitle("Parlovo");
    box.setText(QString::fromStdString(alert.message));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    switch (alert.style) {
        case AlertStyle::Informational:
            box.setIcon(QMessageBox::Information);
            break;
        case AlertStyle::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case AlertStyle::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    std::vector<QAbstractButton*> buttons;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        // Qt takes a sole RejectRole button as the escape button, so in a two-button alert Escape
        // gives index 1. With two or more of them there is no such button.
        auto* b = box.addButton(QString::fromStdString(alert.buttons[i]),
                                i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0) box.setDefaultButton(b);
        buttons.push_back(b);
    }
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Activation only works on a shown window: ask for it once exec() has shown the box.
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return i;
    // Reached when the clicked button is not one of ours, such as the OK button Qt adds to a box
    // given none.
    return std::nullopt;
}

}  // namespace parlovo
