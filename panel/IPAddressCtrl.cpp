/*
 * Makes four line edits behave as one address field. A shared validator limits what can be typed,
 * while the textEdited handler and the event filter move the focus between fields. The packed
 * address puts m_fields[0] in the top byte, and both GetAddress and SetAddress rely on that order.
 */
#include "panel/IPAddressCtrl.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

namespace orvane {

namespace {

// Accepts a blank field or a number from 0 to 255; anything else is refused as
// it is typed.
class FieldValidator : public QValidator {
  public:
    using QValidator::QValidator;

    // Never answers Intermediate, since each prefix of a valid number is valid too. "007" is
    // accepted, "256" is not.
    State validate(QString& input, int& /*pos*/) const override {
        if (input.isEmpty()) {
            return Acceptable;
        }
        if (input.size() > 3) {
            return Invalid;
        }
        // Digits are checked one by one because toInt would also take a sign, as in "+5".
        for (const QChar c : input) {
            if (c < u'0' || c > u'9') {
                return Invalid;
            }
        }
        return input.toInt() <= 255 ? Acceptable : Invalid;
    }
};

}  // namespace

CIPAddressCtrl::CIPAddressCtrl(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    auto* validator = new FieldValidator(this);
    for (int i = 0; i < kFieldCount; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setBackgroundRole(QPalette::Base);
            layout->addWidget(dot);
        }
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(validator);
        field->setMaxLength(3);
        // Sends the field's key presses through eventFilter before the field handles them.
        field->installEventFilter(this);
        // A third digit completes a field, so typing goes on in the next one.
        connect(field, &QLineEdit::textEdited, this, [this, i, field](const QString& text) {
            // textEdited follows user edits only, so SetAddress moves no focus. The cursor test
            // keeps the focus in place when a digit is inserted in the middle.
            if (text.size() == 3 && field->cursorPosition() == 3 && i + 1 < kFieldCount) {
                FocusField(i + 1);
            }
        });
        layout->addWidget(field, 1);
        m_fields[i] = field;
    }
    // Focus given to the control as a whole lands in the first field.
    setFocusProxy(m_fields[0]);
}

int CIPAddressCtrl::GetAddress(std::uint32_t& address) const {
    address = 0;
    int filled = 0;
    for (const QLineEdit* field : m_fields) {
        const QString text = field->text();
        // Earlier fields move up a byte each round: 192, 168, blank, 5 packs to 0xC0A80005, and
        // the result is 3.
        address = (address << 8) | static_cast<std::uint32_t>(text.toUInt() & 0xFF);
        filled += text.isEmpty() ? 0 : 1;
    }
    return filled;
}

void CIPAddressCtrl::SetAddress(std::uint32_t address) {
    for (int i = 0; i < kFieldCount; ++i) {
        // The shifts are 24, 16, 8 and 0, so 0x7F000001 shows as 127, 0, 0, 1.
        m_fields[i]->setText(QString::number((address >> (8 * (kFieldCount - 1 - i))) & 0xFF));
    }
}

void CIPAddressCtrl::ClearAddress() {
    for (QLineEdit* field : m_fields) {
        field->clear();
    }
}

bool CIPAddressCtrl::eventFilter(QObject* watched, QEvent* event) {
    const int index = IndexOf(watched);
    if (index < 0 || event->type() != QEvent::KeyPress) {
        return QFrame::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const QLineEdit* field = m_fields[index];
    // A dot or a blank ends a field, as in a typed address.
    if (key->text() == u'.' || key->text() == u' ') {
        // In a blank field or the last one the key is swallowed without a move, so typing two dots
        // skips no field.
        if (!field->text().isEmpty() && index + 1 < kFieldCount) {
            FocusField(index + 1);
        }
        return true;
    }
    // Backspace at the start of a field steps back without deleting; a selection is left for the
    // field itself to delete.
    if (key->key() == Qt::Key_Backspace && field->cursorPosition() == 0 &&
        !field->hasSelectedText() && index > 0) {
        FocusField(index - 1);
        // Drops the selection made by FocusField; otherwise the next Backspace would clear the
        // whole field, not its last digit.
        m_fields[index - 1]->end(false);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void CIPAddressCtrl::FocusField(int index) {
    m_fields[index]->setFocus(Qt::OtherFocusReason);
    // With the old number selected, typing replaces it.
    m_fields[index]->selectAll();
}

int CIPAddressCtrl::IndexOf(const QObject* field) const {
    for (int i = 0; i < kFieldCount; ++i) {
        if (m_fields[i] == field) {
            return i;
        }
    }
    return -1;
}

}  // namespace orvane
