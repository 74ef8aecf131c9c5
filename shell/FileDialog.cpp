#include "shell/FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QStringList>
#include <QTreeView>

namespace orvane {

namespace {

// Qt's own dialog opens narrow, its name column cut to a few letters.
constexpr QSize kDialogSize(860, 520);

}  // namespace

QString FilterExtension(const QString& nameFilter) {
    const qsizetype open = nameFilter.lastIndexOf('(');
    const qsizetype close = nameFilter.lastIndexOf(')');
    const QString patterns =
        open >= 0 && close > open ? nameFilter.mid(open + 1, close - open - 1) : nameFilter;
    const QStringList each = patterns.split(' ', Qt::SkipEmptyParts);
    if (each.isEmpty() || !each.front().startsWith(QStringLiteral("*."))) {
        return {};
    }
    const QString extension = each.front().mid(2);
    // A pattern such as "*.*" or "*.j?on" names no one extension.
    if (extension.isEmpty() || extension.contains('*') || extension.contains('?') ||
        extension.contains('[')) {
        return {};
    }
    return extension;
}

QString WithFilterExtension(const QString& path, const QString& nameFilter) {
    const QString extension = FilterExtension(nameFilter);
    const QString name = QFileInfo(path).fileName();
    if (extension.isEmpty() || name.isEmpty() || !QFileInfo(path).suffix().isEmpty()) {
        return path;
    }
    return name.endsWith('.') ? path + extension : path + '.' + extension;
}

QString AskFile(QWidget* parent, bool forSave, const QString& directory, const QString& filters) {
    QFileDialog dialog(parent, {}, directory, filters);
    dialog.setAcceptMode(forSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setObjectName(QStringLiteral("FileDialog"));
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
    if (forSave) {
        // The dialog adds the extension itself where it can, so that it asks
        // before writing over a file of the full name.
        dialog.setDefaultSuffix(FilterExtension(dialog.selectedNameFilter()));
        QObject::connect(
            &dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog](const QString& filter) { dialog.setDefaultSuffix(FilterExtension(filter)); });
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    const QString path = dialog.selectedFiles().constFirst();
    // A dialog of the desktop's own may leave the name as typed.
    return forSave ? WithFilterExtension(path, dialog.selectedNameFilter()) : path;
}

}  // namespace orvane
