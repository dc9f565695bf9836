/*
 * Shows the program's messages as Qt message boxes. After installMessageBoxes has run, each
 * message given to the sink opens a modal box titled by programTitle, and the user's answer goes
 * back through the sink as a bool.
 */
#include "widgets/messages.h"

#include "base/utils.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace rs::ui {

QString programTitle() {
    // Only the last extension is cut: "a.b.exe" gives "a.b".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

namespace {

bool showBox(MessageKind kind, const std::string& text) {
    QMessageBox box(kind == MessageKind::Info ? QMessageBox::NoIcon : QMessageBox::Critical,
                    programTitle(), QString::fromStdString(text),
                    kind == MessageKind::Failure ? QMessageBox::Ok | QMessageBox::Cancel
                                                 : QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    // In a Failure box Escape or closing counts as Cancel, so false; where OK is the only button,
    // Qt takes it for Escape too and the answer is true.
    return box.exec() == QMessageBox::Ok;
}

} // namespace

void installMessageBoxes() {
    setMessageSink(showBox);
}

} // namespace rs::ui
