/*
 * Runs dialogs and ends the program through two replaceable hooks kept in file-wide variables, and
 * holds small helpers for the look and place of windows. An empty hook means Qt's own behaviour.
 */
#include "widgets/modal.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPushButton>
#include <QScreen>

namespace rs::ui {

namespace {
ModalRunner gRunner;
EndProgramHook gEndProgram;
} // namespace

void showModal(QDialog& dialog) {
    if (gRunner)
        gRunner(dialog);
    else
        dialog.exec();
}

ModalRunner setModalRunner(ModalRunner runner) {
    // The swap leaves the former runner in the parameter, so the caller gets it back and can
    // reinstall it later.
    std::swap(runner, gRunner);
    return runner;
}

void endProgram() {
    if (gEndProgram) {
        gEndProgram();
        return;
    }
    // Queued: quit() does nothing while no loop runs, as at the first showing of the main window.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

EndProgramHook setEndProgramHook(EndProgramHook hook) {
    std::swap(hook, gEndProgram);
    return hook;
}

void disableAutoDefault(QWidget& window) {
    // The search goes through nested children too, but a button added after this call keeps its
    // defaults.
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

QFont pixelFont(const char* family, int pixels, bool bold) {
    QFont font{QString::fromLatin1(family)};
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void setBlackText(QWidget& widget) {
    QPalette palette = widget.palette();
    // Without a colour group, setColor changes the active, inactive and disabled groups alike, so
    // disabled text turns black as well.
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    widget.setPalette(palette);
}

void centreOnScreen(QWidget& window) {
    if (QScreen* screen = window.screen()) {
        // The frame rectangle is used because move() places the frame's corner, not that of the
        // area inside it.
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

} // namespace rs::ui
