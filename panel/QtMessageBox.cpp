#include "panel/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "platform/MessageBox.h"

namespace orvane {

namespace {

void ShowWarning(const std::string& text) {
    QMessageBox::warning(QApplication::activeWindow(), QCoreApplication::applicationName(),
                         QString::fromStdString(text), QMessageBox::Ok);
}

}  // namespace

void InstallQtMessageBox() {
    SetMessageBoxHandler([](const std::string& text) {
        // Widgets live on the user-interface thread only; a message from any
        // other thread is shown there, and the caller waits for the OK as it
        // would on the user-interface thread.
        if (QThread::currentThread() == qApp->thread()) {
            ShowWarning(text);
        } else {
            QMetaObject::invokeMethod(
                qApp, [text] { ShowWarning(text); }, Qt::BlockingQueuedConnection);
        }
    });
}

}  // namespace orvane
