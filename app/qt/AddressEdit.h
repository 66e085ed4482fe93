// An IP-address input: four fields of up to three digits, each of which may be blank,
// inside one frame drawn as the style draws a line edit. Three digits move on
// to the next field, and a dot typed right after that is taken as the dot
// already made; a dot in a filled field moves on as well. Backspace in an
// empty field (and Left at a field's start) goes back to the field before,
// Right at a field's end on to the next. Pasting an address ("10.0.0.5")
// fills all four fields. A field is never changed behind the typist's back:
// a part over 255 stays as typed, marked, with a tooltip saying why it
// cannot be used (the connection dialog refuses it).
#pragma once

#include <QWidget>
#include <array>

class QLineEdit;

namespace kestrane::qt {

class CAddressEdit : public QWidget {
    Q_OBJECT

  public:
    explicit CAddressEdit(QWidget* parent = nullptr);

    // The four fields: "" for a blank field, else the digits typed.
    std::array<QString, 4> Fields() const;
    void SetFields(const std::array<QString, 4>& fields);
    QLineEdit* Field(int index) const { return m_fields[static_cast<std::size_t>(index)]; }
    // Fills the fields from an address of four parts of one to three digits
    // ("10.0.0.5", blanks around it allowed; a part over 255 is taken and
    // marked); false, and nothing changed, for any other text.
    bool PasteAddress(const QString& text);
    // The field at `index` holds a number over 255, and is marked so.
    bool FieldMarked(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // The field that `watched` is, or -1.
    int FieldIndex(const QObject* watched) const;
    bool HandleKey(int index, const QKeyEvent& key);
    void EnterField(int index, bool atEnd);
    int FrameWidth() const;
    // Marks the field, or takes the mark away, by what it holds now.
    void MarkField(int index);

    std::array<QLineEdit*, 4> m_fields{};
    // The field that three digits moved the caret into, until the next key.
    int m_advancedInto = -1;
};

}  // namespace kestrane::qt
