// "Invalid ObjectID" (dialog 131): draws CObjectIDDlg and forwards its events.
// It has no default button: Enter, like Escape and the close box, closes it
// as Cancel would.
#pragma once

#include "app/ObjectIDDlg.h"
#include "app/qt/LogicDialog.h"

class QLineEdit;
class QPushButton;

namespace kestrane::qt {

class CQtObjectIdDialog : public CLogicDialog {
    Q_OBJECT

  public:
    CQtObjectIdDialog(CObjectIDDlg& logic, QWidget* parent);

    void Redraw() override;

    QLineEdit* IdEdit() const { return m_idEdit; }
    QPushButton* SubmitButton() const { return m_submit; }
    QPushButton* InternalErrorButton() const { return m_internalError; }
    QPushButton* CancelButton() const { return m_cancel; }

  protected:
    void OnCloseRequest() override { m_logic.OnClose(); }

  private:
    CObjectIDDlg& m_logic;
    QLineEdit* m_idEdit;
    QPushButton* m_submit;
    QPushButton* m_internalError;
    QPushButton* m_cancel;
};

}  // namespace kestrane::qt
