// An IP-address input: four fields of 0 to 255, each of which may be blank.
#pragma once

#include <QFrame>
#include <array>

class QLineEdit;

namespace kestrane::qt {

class CAddressEdit : public QFrame {
    Q_OBJECT

  public:
    explicit CAddressEdit(QWidget* parent = nullptr);

    // The four fields: "" for a blank field, else the number typed.
    std::array<QString, 4> Fields() const;
    void SetFields(const std::array<QString, 4>& fields);
    QLineEdit* Field(int index) const { return m_fields[static_cast<std::size_t>(index)]; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    std::array<QLineEdit*, 4> m_fields{};
};

}  // namespace kestrane::qt
