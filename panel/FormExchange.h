#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "panel/DialogBuilder.h"

namespace orvane {

// One exchange between a form's controls and the fields that hold their
// values, in either direction. When reading, the first control that cannot be
// read, or whose value fails its range check, is reported through the message
// box, gets the focus (an edit with its whole text selected) and ends the
// exchange: every later call does nothing. Fields read before it keep their
// new values. Writing never fails.
class FormExchange {
  public:
    FormExchange(const DialogControls& controls, bool saveAndValidate);

    // Tells, under a failed field's prompt, which field it is and what it
    // takes; without one the prompt stands alone.
    using FieldRule = std::function<std::string(int id)>;
    void SetFieldRule(FieldRule rule) { m_fieldRule = std::move(rule); }

    bool SaveAndValidate() const { return m_bSaveAndValidate; }
    bool Failed() const { return m_bFailed; }

    // Edits holding a decimal integer or a real number.
    void Text(int id, int& value);
    void Text(int id, std::int64_t& value);
    void Text(int id, unsigned& value);
    void Text(int id, float& value);

    // A check box: ticked is true.
    void Check(int id, bool& value);

    // A drop-down list's selected position, -1 for none. Writing a position
    // that the list does not have leaves it without a selection.
    void SelectedIndex(int id, int& value);

    // Range checks, made only when reading, after the value is stored.
    void MinMax(int id, int value, int min, int max);
    void MinMax(int id, unsigned value, unsigned min, unsigned max);

  private:
    template <class T, class Parse>
    void ExchangeText(int id, T& value, Parse parse, std::string_view prompt);
    void FailRange(int id, long long min, long long max);
    void Fail(int id, std::string_view prompt);

    const DialogControls& m_controls;
    const bool m_bSaveAndValidate;
    bool m_bFailed = false;
    FieldRule m_fieldRule;
};

}  // namespace orvane
