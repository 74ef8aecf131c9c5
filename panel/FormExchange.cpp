/*
 * Moves values between a form's controls and the caller's variables, in the one direction chosen
 * at construction. The Text overloads share ExchangeText and differ in the parser and prompt they
 * pass. A failed parse or range check ends in Fail, which sets m_bFailed; the exchange methods
 * test that flag first, so the order of the caller's calls decides which fault is reported.
 */
#include "panel/FormExchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QString>

#include <type_traits>

#include "panel/TextForms.h"
#include "platform/MessageBox.h"
#include "res/FormMessages.h"

namespace orvane {

// Keeps a reference to controls, which must outlive the exchange.
FormExchange::FormExchange(const DialogControls& controls, bool saveAndValidate)
    : m_controls(controls), m_bSaveAndValidate(saveAndValidate) {}

template <class T, class Parse>
void FormExchange::ExchangeText(int id, T& value, Parse parse, std::string_view prompt) {
    if (m_bFailed) {
        return;
    }
    auto* edit = m_controls.Get<QLineEdit>(id);
    Q_ASSERT(edit);
    if (!m_bSaveAndValidate) {
        // Reals go through FormatReal; the integer types share QString::number.
        if constexpr (std::is_same_v<T, float>) {
            edit->setText(QString::fromStdString(FormatReal(value)));
        } else {
            edit->setText(QString::number(value));
        }
        return;
    }
    // The parsed result is tested before value is assigned, so a field that cannot be read leaves
    // the variable as it was.
    const auto parsed = parse(edit->text().toStdString());
    if (!parsed) {
        Fail(id, prompt);
        return;
    }
    value = *parsed;
}

void FormExchange::Text(int id, int& value) {
    ExchangeText(id, value, ParseInt, res::kPromptParseInt);
}

void FormExchange::Text(int id, std::int64_t& value) {
    ExchangeText(id, value, ParseInt64, res::kPromptParseInt);
}

void FormExchange::Text(int id, unsigned& value) {
    ExchangeText(id, value, ParseUInt, res::kPromptParseUInt);
}

void FormExchange::Text(int id, float& value) {
    ExchangeText(id, value, ParseReal, res::kPromptParseReal);
}

void FormExchange::Check(int id, bool& value) {
    if (m_bFailed) {
        return;
    }
    auto* box = m_controls.Get<QCheckBox>(id);
    Q_ASSERT(box);
    if (m_bSaveAndValidate) {
        value = box->isChecked();
    } else {
        box->setChecked(value);
    }
}

void FormExchange::SelectedIndex(int id, int& value) {
    if (m_bFailed) {
        return;
    }
    auto* list = m_controls.Get<QComboBox>(id);
    Q_ASSERT(list);
    if (m_bSaveAndValidate) {
        value = list->currentIndex();
    } else {
        // With 13 entries, 12 is selected, while 13 or a negative value clears the selection.
        list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
    }
}

// Call it after the Text or SelectedIndex call that fills value; a failure there makes this check
// do nothing, so one field never gives two prompts.
void FormExchange::MinMax(int id, int value, int min, int max) {
    if (m_bFailed || !m_bSaveAndValidate) {
        return;
    }
    if (value < min || value > max) {
        FailRange(id, min, max);
    }
}

void FormExchange::MinMax(int id, unsigned value, unsigned min, unsigned max) {
    if (m_bFailed || !m_bSaveAndValidate) {
        return;
    }
    if (value < min || value > max) {
        FailRange(id, min, max);
    }
}

// The bounds are long long so that int and unsigned limits both fit unchanged.
void FormExchange::FailRange(int id, long long min, long long max) {
    const QString prompt = ResourceText(res::kPromptParseIntRange).arg(min).arg(max);
    Fail(id, prompt.toStdString());
}

void FormExchange::Fail(int id, std::string_view prompt) {
    m_bFailed = true;
    AfxMessageBox(std::string(prompt), m_fieldRule ? m_fieldRule(id) : std::string());
    QWidget* control = m_controls.Find(id);
    // The focus moves after the prompt has been dealt with, so the user returns to the field at
    // fault.
    control->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->selectAll();
    }
}

}  // namespace orvane
