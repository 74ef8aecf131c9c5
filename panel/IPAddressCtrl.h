#pragma once

#include <QFrame>

#include <array>
#include <cstdint>

class QLineEdit;

namespace orvane {

// An IPv4 address entered in four fields of 0 to 255. Any field may be left
// blank; a blank field counts as 0 in the packed address.
class CIPAddressCtrl : public QFrame {
    Q_OBJECT

  public:
    static constexpr int kFieldCount = 4;

    explicit CIPAddressCtrl(QWidget* parent = nullptr);

    // Packs the fields into address, the first field in the top byte, and
    // returns how many fields are filled in.
    int GetAddress(std::uint32_t& address) const;

    // Fills all four fields from a packed address.
    void SetAddress(std::uint32_t address);

    // Leaves every field blank.
    void ClearAddress();

    QLineEdit* Field(int index) const { return m_fields.at(index); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FocusField(int index);
    int IndexOf(const QObject* field) const;

    std::array<QLineEdit*, kFieldCount> m_fields{};
};

}  // namespace orvane
