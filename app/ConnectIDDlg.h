// The connection dialog (dialog 133, "Connect to Database"): local host or a
// remote server with address, user name, password and the encryption asked
// for. It opens no connection: the main window reads what the user chose and
// submitted.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/DialogLogic.h"
#include "services/Outcomes.h"
#include "services/Session.h"

namespace kestrane {

// What Connect submitted.
struct ConnectRequest {
    // The server address as the four fields read, "192.168.1.0".
    std::string address;
    // Which of the four address fields were left blank (a blank field reads as
    // 0 in the address, but 0 typed into a field is a valid part of it).
    std::array<bool, 4> addressFieldBlank{};
    std::string userName;
    // Empty: the client library's password file or service file may give one.
    std::string password;
    Encryption encryption = Encryption::IfOffered;
    // For Encryption::Verified: the authorities' file; empty for the default.
    std::string caFile;

    bool AddressBlank() const {
        return addressFieldBlank[0] || addressFieldBlank[1] || addressFieldBlank[2] || addressFieldBlank[3];
    }
};

class CConnectIDDlg : public CDialogLogic {
  public:
    CConnectIDDlg() = default;
    // Opens with the encryption chosen last (the main window keeps it).
    CConnectIDDlg(Encryption encryption, std::string caFile);
    // The password is wiped from every buffer the dialog holds.
    ~CConnectIDDlg();
    CConnectIDDlg(const CConnectIDDlg&) = delete;
    CConnectIDDlg& operator=(const CConnectIDDlg&) = delete;

    // ---- Events forwarded by a view -----------------------------------------
    void OnInitDialog();
    // The user picked the entry at `index` of TypeEntries().
    void OnSelChangeType(int index);
    // The user picked the entry at `index` of EncryptionEntries().
    void OnSelChangeEncryption(int index);
    void OnConnect();
    void OnCancel();
    // Close box or Escape: closed as cancelled, nothing recorded.
    void OnClose();

    // ---- What the dialog leaves for the window --------------------------------
    // The connection type the choice last made (the dialog's set-up makes it
    // Local Host unless the dialog is shown again after a remote attempt).
    ConnectionType ChosenType() const { return m_chosenType; }
    // What Connect submitted last, in any showing; nothing before.
    const std::optional<ConnectRequest>& Submitted() const { return m_submitted; }
    // Cancel was pressed in some showing.
    bool CancelPressed() const { return m_cancelPressed; }
    // The user left some showing without submitting: Cancel, the close box or
    // Escape. Connect stops asking then (the close box used to repeat the
    // last attempt, which kept a user who pressed Escape in the loop).
    bool Dismissed() const { return m_cancelPressed || m_closed; }
    // Shows the dialog again on "Remote Server" with every remote field empty
    // (after a failed remote attempt).
    void ReopenOnRemote() { m_reopenOnRemote = true; }

    // ---- Control state (a view draws it and writes user edits back) ---------
    // Entries of the connection type list, sorted.
    const std::vector<std::string>& TypeEntries() const { return m_typeEntries; }
    int SelectedTypeIndex() const { return m_selectedType; }
    // The address control, user name and password edits, the encryption list
    // and the CA file edit, and their labels.
    bool RemoteControlsEnabled() const { return m_remoteEnabled; }
    // Entries of the encryption list, in the order of Encryption.
    const std::vector<std::string>& EncryptionEntries() const { return m_encryptionEntries; }
    int SelectedEncryptionIndex() const { return static_cast<int>(m_encryption); }
    Encryption ChosenEncryption() const { return m_encryption; }
    // The CA file edit and its label show only for the choice that verifies.
    bool CaFileShown() const { return m_encryption == Encryption::Verified; }
    // What an empty CA file edit stands for (shown in it as a hint).
    const char* CaFileHint() const;
    // The four fields of the address control: "" for a blank field, else 0 to 255.
    std::array<std::string, 4> m_addressFields;
    std::string m_userNameText;
    std::string m_passwordText;
    std::string m_chosenEntryText;
    std::string m_caFileText;

  private:
    void EmptyRemoteControls();

    std::vector<std::string> m_typeEntries;
    std::vector<std::string> m_encryptionEntries;
    Encryption m_encryption = Encryption::IfOffered;
    int m_selectedType = -1;
    bool m_remoteEnabled = false;
    bool m_reopenOnRemote = false;
    ConnectionType m_chosenType = ConnectionType::NotSet;
    std::optional<ConnectRequest> m_submitted;
    bool m_cancelPressed = false;
    bool m_closed = false;
};

}  // namespace kestrane
