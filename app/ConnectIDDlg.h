// The connection dialog (dialog 133, "Connect to Database"): local host or a
// remote server with address, user name and password. It opens no connection;
// it writes what the user submitted into the main window.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/DialogLogic.h"

namespace kestrane {

class CKestraneDlg;

class CConnectIDDlg : public CDialogLogic {
  public:
    static constexpr const char* kLocalHost = "Local Host";
    static constexpr const char* kRemoteServer = "Remote Server";

    explicit CConnectIDDlg(CKestraneDlg& owner) : m_owner(owner) {}

    // ---- Events forwarded by a view -----------------------------------------
    void OnInitDialog();
    // The user picked the entry at `index` of TypeEntries().
    void OnSelChangeType(int index);
    void OnConnect();
    void OnCancel();
    // Close box or Escape: closed as cancelled, no flag set.
    void OnClose();

    // ---- Control state (a view draws it and writes user edits back) ---------
    // Entries of the connection type list, sorted.
    const std::vector<std::string>& TypeEntries() const { return m_typeEntries; }
    int SelectedTypeIndex() const { return m_selectedType; }
    // The address control, user name and password edits and their three labels.
    bool RemoteControlsEnabled() const { return m_remoteEnabled; }
    // The four fields of the address control: "" for a blank field, else 0 to 255.
    std::array<std::string, 4> m_addressFields;
    std::string m_userNameText;
    std::string m_passwordText;
    std::string m_chosenEntryText;

  private:
    void EmptyRemoteControls();

    CKestraneDlg& m_owner;
    std::vector<std::string> m_typeEntries;
    int m_selectedType = -1;
    bool m_remoteEnabled = false;
};

}  // namespace kestrane
