/*
 * Lets the user enter an object ID or choose one of the other buttons, while CObjectIDDlg keeps
 * the text and decides whether it may be submitted. Typing and clicks go through Forward, which
 * runs the matching handler of the logic and then closes the dialog or redraws it. The constructor
 * reads nothing from the logic, so Redraw has to run once before the dialog is shown.
 */
#include "app/qt/ObjectIdDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/qt/QtText.h"
#include "services/Texts.h"

namespace kestrane::qt {

CQtObjectIdDialog::CQtObjectIdDialog(CObjectIDDlg& logic, QWidget* parent)
    : CLogicDialog(logic, parent), m_logic(logic) {
    setWindowTitle(ToQ(texts::kObjectIdCaption));

    auto* label = new QLabel(ToQ(texts::kObjectIdLabel), this);
    m_idEdit = new QLineEdit(this);
    m_idEdit->setAccessibleName(ToQ(texts::kNameObjectId));
    m_idEdit->setMinimumWidth(m_idEdit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 16);
    label->setBuddy(m_idEdit);
    auto* idRow = new QHBoxLayout;
    idRow->addWidget(label);
    idRow->addWidget(m_idEdit, 1);

    // Submit, Internal Error and Cancel in one row. Enter submits the ID typed
    // (and does nothing while the edit is empty); on a focused button, Enter
    // presses that button.
    m_submit = new QPushButton(ToQ(texts::kSubmitButton), this);
    // Stays off until Redraw asks the logic's SubmitEnabled.
    m_submit->setEnabled(false);
    m_internalError = new QPushButton(ToQ(texts::kInternalErrorButton), this);
    m_cancel = new QPushButton(ToQ(texts::kCancelButton), this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {m_submit, m_internalError, m_cancel}) {
        button->setAutoDefault(true);
        buttons->addWidget(button);
    }
    m_submit->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(idRow);
    layout->addLayout(buttons);
    FixSize();

    // The text is captured by value, so the handler gets the text of this very change.
    connect(m_idEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { Forward([this, text] { m_logic.OnEditChange(FromQ(text)); }); });
    connect(m_submit, &QPushButton::clicked, this, [this] { Forward([this] { m_logic.OnSubmit(); }); });
    connect(m_internalError, &QPushButton::clicked, this,
            [this] { Forward([this] { m_logic.OnInternalError(); }); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Forward([this] { m_logic.OnCancel(); }); });
}

void CQtObjectIdDialog::Redraw() {
    const QString text = ToQ(m_logic.EditText());
    // The edit usually holds this text already, because the logic has just been given it. Setting
    // it again would move the cursor to the end while the user types in the middle.
    if (m_idEdit->text() != text) {
        // Drawing the logic's text is not an edit of the user's.
        const QSignalBlocker blocker(m_idEdit);
        m_idEdit->setText(text);
    }
    m_submit->setEnabled(m_logic.SubmitEnabled());
}

}  // namespace kestrane::qt
