#include "panel/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "platform/MessageBox.h"

namespace orvane {

namespace {

void ShowWarning(const std::string& text, const std::string& detail) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setInformativeText(QString::fromStdString(detail));
    box.exec();
}

}  // namespace

void InstallQtMessageBox() {
    SetMessageBoxHandler([](const std::string& text, const std::string& detail) {
        // Widgets live on the user-interface thread only; a message from any
        // other thread is shown there, and the caller waits for the OK as it
        // would on the user-interface thread.
        if (QThread::currentThread() == qApp->thread()) {
            ShowWarning(text, detail);
        } else {
            QMetaObject::invokeMethod(
                qApp, [text, detail] { ShowWarning(text, detail); }, Qt::BlockingQueuedConnection);
        }
    });
}

}  // namespace orvane
