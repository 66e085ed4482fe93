// "Connect to Database" (dialog 133): draws CConnectIDDlg and forwards its events.
#pragma once

#include "app/ConnectIDDlg.h"
#include "app/qt/LogicDialog.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrane::qt {

class CAddressEdit;

class CQtConnectDialog : public CLogicDialog {
    Q_OBJECT

  public:
    CQtConnectDialog(CConnectIDDlg& logic, QWidget* parent);

    void Redraw() override;

    QComboBox* TypeList() const { return m_typeList; }
    CAddressEdit* Address() const { return m_address; }
    QLineEdit* Port() const { return m_port; }
    QComboBox* ServiceList() const { return m_service; }
    // Why Connect was refused, or what is wrong with the service files.
    QLabel* ProblemLabel() const { return m_problem; }
    QLineEdit* UserName() const { return m_userName; }
    QLineEdit* Password() const { return m_password; }
    QComboBox* EncryptionList() const { return m_encryption; }
    QLineEdit* CaFile() const { return m_caFile; }
    QPushButton* ConnectButton() const { return m_connect; }
    QPushButton* CancelButton() const { return m_cancel; }
    // One row per value, label and control; a row is added with addRow().
    QFormLayout* Form() const { return m_form; }
    const CConnectIDDlg& Logic() const { return m_logic; }

  protected:
    void TakeControls() override;
    void OnCloseRequest() override { m_logic.OnClose(); }

  private:
    CConnectIDDlg& m_logic;
    QFormLayout* m_form;
    QComboBox* m_typeList;
    CAddressEdit* m_address;
    QLineEdit* m_port;
    QLabel* m_portLabel;
    QComboBox* m_service;
    QLabel* m_serviceLabel;
    QLabel* m_problem;
    QLineEdit* m_userName;
    QLineEdit* m_password;
    QLabel* m_addressLabel;
    QLabel* m_userNameLabel;
    QLabel* m_passwordLabel;
    QComboBox* m_encryption;
    QLabel* m_encryptionLabel;
    QLineEdit* m_caFile;
    QLabel* m_caFileLabel;
    QPushButton* m_connect;
    QPushButton* m_cancel;
};

}  // namespace kestrane::qt
