#include "app/qt/ObjectIdDialog.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/qt/DialogControls.h"
#include "app/qt/QtText.h"
#include "services/Texts.h"

namespace kestrane::qt {

CQtObjectIdDialog::CQtObjectIdDialog(CObjectIDDlg& logic, QWidget* parent)
    : CLogicDialog(logic, parent), m_logic(logic) {
    setWindowTitle(ToQ(texts::kObjectIdCaption));
    SetTemplateSize(205, 73);
    const CDialogUnits& u = Units();

    PlaceLabel(this, u, ToQ(texts::kObjectIdLabel), 11, 18, 34, 8);
    m_idEdit = new QLineEdit(this);
    m_idEdit->setGeometry(u.Rect(56, 16, 83, 13));
    m_submit = PlaceButton(this, u, ToQ(texts::kSubmitButton), 11, 40, 50, 14);
    m_submit->setEnabled(false);
    m_internalError = PlaceButton(this, u, ToQ(texts::kInternalErrorButton), 76, 40, 50, 14);
    m_cancel = PlaceButton(this, u, ToQ(texts::kCancelButton), 142, 40, 50, 14);

    connect(m_idEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { Forward([this, text] { m_logic.OnEditChange(FromQ(text)); }); });
    connect(m_submit, &QPushButton::clicked, this, [this] { Forward([this] { m_logic.OnSubmit(); }); });
    connect(m_internalError, &QPushButton::clicked, this,
            [this] { Forward([this] { m_logic.OnInternalError(); }); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Forward([this] { m_logic.OnCancel(); }); });
}

void CQtObjectIdDialog::Redraw() {
    const QString text = ToQ(m_logic.EditText());
    if (m_idEdit->text() != text) {
        // Drawing the logic's text is not an edit of the user's.
        const QSignalBlocker blocker(m_idEdit);
        m_idEdit->setText(text);
    }
    m_submit->setEnabled(m_logic.SubmitEnabled());
}

void CQtObjectIdDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        reject();
        return;
    }
    CLogicDialog::keyPressEvent(event);
}

}  // namespace kestrane::qt
