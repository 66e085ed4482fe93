// The connection dialog (dialog 133, "Connect to Database"): local host, a
// remote server with address, port, user name, password and the encryption
// asked for, or a named service of the client library's service file. It
// opens no connection: the main window reads what the user chose and
// submitted. It refuses, with a text it shows and every value left as
// typed, an address part over 255, a port outside 1 to 65535 and a service
// not chosen.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/DialogLogic.h"
#include "services/Outcomes.h"
#include "services/ServiceFile.h"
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
    // The server's port, checked: "6432".
    std::string port;
    // For ConnectionType::Service: the service's name.
    std::string service;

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
    // The user picked the entry at `index` of ServiceEntries().
    void OnSelChangeService(int index);
    void OnConnect();
    void OnCancel();
    // Close box or Escape: closed as cancelled, nothing recorded.
    void OnClose();

    // ---- What the dialog leaves for the window --------------------------------
    // The connection type the choice last made (the dialog's set-up makes it
    // the one offered by OfferLastChoice, else Local Host, unless the dialog
    // is shown again after a failed attempt).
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
    void ReopenOnRemote() {
        m_reopenOnRemote = true;
        m_reopenOnService = false;
    }
    // Shows the dialog again on "Service" with the service chosen last
    // (after a failed attempt with it).
    void ReopenOnService() {
        m_reopenOnService = true;
        m_reopenOnRemote = false;
    }
    // Opens on the connection type the window last connected with and, for
    // Service, on that service while the files still offer it (none chosen
    // when they do not: another service is never picked in its place).
    void OfferLastChoice(ConnectionType type, std::string service) {
        m_lastType = type;
        m_lastService = std::move(service);
    }
    // The services the list offers, and what is wrong with the files that
    // define them (the main window reads them before the dialog shows).
    void OfferServices(ServiceCatalog catalog) { m_catalog = std::move(catalog); }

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
    // The service list and its label, enabled for the choice "Service".
    bool ServiceControlsEnabled() const { return m_serviceEnabled; }
    const std::vector<std::string>& ServiceEntries() const { return m_catalog.names; }
    // -1 while no service is chosen.
    int SelectedServiceIndex() const { return m_selectedService; }
    // Why Connect was refused last, or, with "Service" chosen, what is wrong
    // with the service files; empty when there is nothing to say.
    std::string ProblemText() const;
    // The address fields whose text is not a part of 0 to 255 (a view marks them).
    std::array<bool, 4> InvalidAddressFields() const;
    // The port edit's text is no port.
    bool PortInvalid() const;
    // The four fields of the address control: "" for a blank field, else 0 to 255.
    std::array<std::string, 4> m_addressFields;
    std::string m_userNameText;
    std::string m_passwordText;
    std::string m_chosenEntryText;
    std::string m_caFileText;
    // The port edit: kept across showings and remote choices (the main
    // window remembers it from one Connect to the next).
    std::string m_portText = kPolicyPort;

  private:
    void EmptyRemoteControls();
    // Enables the controls of the connection type `type`.
    void EnableControlsFor(ConnectionType type);
    // Why the values cannot be submitted for the chosen type; empty when they can.
    std::string Refusal() const;

    std::vector<std::string> m_typeEntries;
    std::vector<std::string> m_encryptionEntries;
    Encryption m_encryption = Encryption::IfOffered;
    int m_selectedType = -1;
    bool m_remoteEnabled = false;
    bool m_reopenOnRemote = false;
    bool m_reopenOnService = false;
    bool m_serviceEnabled = false;
    ConnectionType m_lastType = ConnectionType::NotSet;
    std::string m_lastService;
    ServiceCatalog m_catalog;
    int m_selectedService = -1;
    std::string m_refusal;
    ConnectionType m_chosenType = ConnectionType::NotSet;
    std::optional<ConnectRequest> m_submitted;
    bool m_cancelPressed = false;
    bool m_closed = false;
};

}  // namespace kestrane
