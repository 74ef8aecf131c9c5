/*
 * Turns a dialog template into Qt widgets, placed in pixels converted from dialog units, and
 * records those with an id in a DialogControls for later lookup. The order of the template
 * matters: a label with an access key becomes the buddy of the next control that has an id, and
 * gives that control its field name. The widgets are created as children of the dialog, which
 * deletes them, so the recorded pointers must not be used after it is gone.
 */
#include "panel/DialogBuilder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "panel/DialogUnits.h"
#include "panel/IPAddressCtrl.h"

namespace orvane {

namespace {

// Refuses typed characters other than digits and the extra ones allowed;
// editing and navigation keys, which carry no printable text, pass.
class CharacterFilter : public QObject {
  public:
    CharacterFilter(QString extra, QObject* parent) : QObject(parent), m_extra(std::move(extra)) {}

    // Returning true swallows the key press before the edit box sees it. Pasted text and text set
    // by code do not arrive as printable key presses, so they are not filtered.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            // Backspace and Ctrl+V do carry text, but it is a control character, so testing for
            // empty text alone would block them.
            if (!text.isEmpty() && text.at(0).isPrint()) {
                for (const QChar c : text) {
                    // Characters are checked one by one, not as a number: with ".+-eE" allowed,
                    // "1.5e-3" can be typed, but so can "e.-".
                    if ((c < u'0' || c > u'9') && !m_extra.contains(c)) {
                        return true;
                    }
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QString m_extra;
};

QWidget* CreateControl(const res::ControlTemplate& control, const DialogUnits& units,
                       QWidget* dialog) {
    const QString text = ResourceText(control.text);
    QRect geometry = units.ToPixels(control.x, control.y, control.cx, control.cy);
    QWidget* widget = nullptr;
    // Each kind needs a case here, since widget is used after the switch without a null test.
    switch (control.kind) {
        case res::ControlKind::GroupBox:
            widget = new QGroupBox(text, dialog);
            break;
        case res::ControlKind::Label:
            widget = new QLabel(text, dialog);
            break;
        case res::ControlKind::PushButton:
            widget = new QPushButton(text, dialog);
            break;
        case res::ControlKind::DefaultPushButton: {
            auto* button = new QPushButton(text, dialog);
            button->setDefault(true);
            widget = button;
            break;
        }
        case res::ControlKind::CommandLink:
            widget = new QCommandLinkButton(text, dialog);
            break;
        case res::ControlKind::Edit: {
            auto* edit = new QLineEdit(text, dialog);
            edit->setReadOnly((control.style & res::kStyleReadOnly) != 0);
            if ((control.style & res::kStyleDigitsOnly) != 0) {
                // The edit box is the filter's parent, so the two are deleted together.
                // Digits-only wins when both styles are set.
                edit->installEventFilter(new CharacterFilter({}, edit));
            } else if ((control.style & res::kStyleRealNumber) != 0) {
                edit->installEventFilter(new CharacterFilter(QStringLiteral(".+-eE"), edit));
            }
            widget = edit;
            break;
        }
        case res::ControlKind::CheckBox:
            widget = new QCheckBox(text, dialog);
            break;
        case res::ControlKind::DropDownList: {
            auto* list = new QComboBox(dialog);
            list->setEditable(false);
            for (const std::string_view entry : control.entries) {
                // Entries end up in sorted order, so an index in the list is not an index in
                // control.entries: "60", "50" is shown as "50", "60".
                AddSortedEntry(list, ResourceText(entry));
            }
            // The template's height includes the dropped list; the closed
            // list takes the height the style gives it.
            geometry.setHeight(list->sizeHint().height());
            widget = list;
            break;
        }
        case res::ControlKind::IPAddress:
            widget = new CIPAddressCtrl(dialog);
            break;
    }
    widget->setGeometry(geometry);
    widget->setEnabled((control.style & res::kStyleDisabled) == 0);
    // A child hidden explicitly stays hidden when the dialog is shown; the others appear with it.
    widget->setHidden((control.style & res::kStyleHidden) != 0);
    if (control.kind == res::ControlKind::GroupBox) {
        widget->lower();  // a frame never covers the controls drawn inside it
    }
    return widget;
}

}  // namespace

void DialogControls::Add(int id, QWidget* control) {
    // A repeated id replaces the earlier control, which stays in the dialog but can no longer be
    // found by id.
    m_controls[id] = control;
}

QWidget* DialogControls::Find(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void DialogControls::AddLabel(int id, QLabel* label) {
    m_labels[id] = label;
}

// Gives the control's label as the user reads it, for example "Port" for "&Port "; empty when no
// label leads to the control.
QString DialogControls::FieldName(int id) const {
    const auto it = m_labels.find(id);
    if (it == m_labels.end()) {
        return {};
    }
    return ShownText(it->second->text()).trimmed();
}

QString ShownText(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "&&" stands for a shown '&'; a lone '&' marks the access key.
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
        }
        shown += text[i];
    }
    return shown;
}

DialogControls BuildDialog(const res::DialogTemplate& dialogTemplate, QWidget* dialog) {
    // The template's font is the platform's dialog font: here the
    // application's font at the template's size.
    QFont font = QApplication::font();
    font.setPointSize(dialogTemplate.pointSize);
    dialog->setFont(font);
    if (!dialogTemplate.caption.empty()) {
        dialog->setWindowTitle(ResourceText(dialogTemplate.caption));
    }

    // Measured from the font after its size is set, so that the controls keep their proportion to
    // the text in them.
    const DialogUnits units = DialogUnits::FromFont(font);
    DialogControls controls;
    // As in a dialog template, a label's access key leads to the control that
    // follows it.
    QLabel* waitingLabel = nullptr;
    for (const res::ControlTemplate& control : dialogTemplate.controls) {
        QWidget* widget = CreateControl(control, units, dialog);
        // Controls with kIdStatic share that id, so they are not recorded. They also leave a
        // waiting label waiting: in "&Port", group box, edit box, the label goes to the edit box.
        if (control.nId != res::kIdStatic) {
            controls.Add(control.nId, widget);
            if (waitingLabel != nullptr) {
                waitingLabel->setBuddy(widget);
                controls.AddLabel(control.nId, waitingLabel);
                waitingLabel = nullptr;
            }
        } else if (control.kind == res::ControlKind::Label &&
                   control.text.find('&') != std::string_view::npos) {
            // A second such label before any control with an id takes the place of the first,
            // which then gets no buddy.
            waitingLabel = static_cast<QLabel*>(widget);
        }
    }
    controls.SetSize(QSize(units.ToPixelsX(dialogTemplate.cx), units.ToPixelsY(dialogTemplate.cy)));
    dialog->resize(controls.Size());
    return controls;
}

QString ResourceText(std::string_view text) {
    // The length is passed because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Inserts by binary search, so the list must already be sorted without regard to case. Adding
// "Beta" to "Alpha", "beta", "Gamma": middle 1 is equal, so low becomes 2; middle 2 is greater, so
// high becomes 2, and the entry goes in at 2, behind its equal.
int AddSortedEntry(QComboBox* list, const QString& text) {
    const bool wasEmpty = list->count() == 0;
    // After every entry that sorts the same or before it.
    int low = 0;
    int high = list->count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (QString::compare(list->itemText(middle), text, Qt::CaseInsensitive) <= 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    const int position = low;
    list->insertItem(position, text);
    // A combo box selects the first entry put into an empty list by itself. Later insertions leave
    // the user's selection alone, so the reset is limited to that case.
    if (wasEmpty) {
        list->setCurrentIndex(-1);  // adding an entry never selects it
    }
    // Holds until another entry is inserted at or before it.
    return position;
}

}  // namespace orvane
