#include "shell/FileDialog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

namespace orvane {

namespace {

// Qt's own dialog opens narrow, its name column cut to a few letters.
constexpr QSize kDialogSize(860, 520);

}  // namespace

QString AskFile(QWidget* parent, bool forSave, const QString& filters, const QString& directory) {
    QFileDialog dialog(parent, {}, directory, filters);
    dialog.setObjectName(QStringLiteral("FileDialog"));
    dialog.setAcceptMode(forSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(forSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setViewMode(QFileDialog::Detail);
    // A dialog of the desktop's own has none of these widgets.
    if (auto* details = dialog.findChild<QTreeView*>()) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        header->setMinimumSectionSize(header->fontMetrics().averageCharWidth() * 8);
        const QSize room = dialog.screen() != nullptr
                               ? kDialogSize.boundedTo(dialog.screen()->availableSize())
                               : kDialogSize;
        dialog.resize(room);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().front();
}

}  // namespace orvane
