#pragma once

#include <QSize>

#include <map>
#include <string_view>

#include "res/Dialogs.h"

class QComboBox;
class QLabel;
class QString;
class QWidget;

namespace orvane {

// The controls of a built dialog, found by their template id. Labels and
// group boxes have no id and are not listed.
class DialogControls {
  public:
    void Add(int id, QWidget* control);
    QWidget* Find(int id) const;

    // The label that names a control (the one whose access key leads to it),
    // and its text as shown, without the access key's mark; empty when none.
    void AddLabel(int id, QLabel* label);
    QString FieldName(int id) const;

    template <class T>
    T* Get(int id) const {
        return qobject_cast<T*>(Find(id));
    }

    // The dialog's size in pixels.
    QSize Size() const { return m_size; }
    void SetSize(QSize size) { m_size = size; }

  private:
    std::map<int, QWidget*> m_controls;  // owned by the dialog widget
    std::map<int, QLabel*> m_labels;
    QSize m_size;
};

// Creates the controls of a dialog template as children of dialog, in the
// template's order, placed by dialog units of the template's font, and sizes
// dialog to the template.
DialogControls BuildDialog(const res::DialogTemplate& dialogTemplate, QWidget* dialog);

// A control's text as the user sees it: without the mark of its access key.
QString ShownText(const QString& text);

// A resource text (UTF-8) as Qt text.
QString ResourceText(std::string_view text);

// Adds text to a drop-down list in sorted place (case-insensitive) without
// changing the selection; returns its position.
int AddSortedEntry(QComboBox* list, const QString& text);

}  // namespace orvane
