/*
 * Starts the program: the application object comes before any window, and Windows is built before
 * MainForm is used and destroyed before the application.
 */
#include "app/mainfrm.h"
#include "app/windows.h"
#include "widgets/guard.h"
#include "widgets/messages.h"

#include <QIcon>

int main(int argc, char** argv) {
    rs::ui::Application app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/program.png")));
    rs::ui::installMessageBoxes();
    rs::Windows windows(QCoreApplication::applicationFilePath());
    rs::MainForm->show();
    return QApplication::exec();
}
