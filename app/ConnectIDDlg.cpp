#include "app/ConnectIDDlg.h"

#include <charconv>
#include <optional>

#include "db/Connection.h"
#include "services/Texts.h"
#include "util/Wipe.h"

namespace kestrane {
namespace {

constexpr int kLocalHostIndex = 0;
constexpr int kRemoteServerIndex = 1;

// A field of the address control: nothing for a blank field, else its number
// (a view only lets 0 to 255 through; anything larger reads as 255).
std::optional<unsigned> ReadAddressField(const std::string& field) {
    const auto first = field.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const auto last = field.find_last_not_of(" \t");
    unsigned value = 0;
    const char* begin = field.data() + first;
    const char* end = field.data() + last + 1;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error == std::errc::result_out_of_range) return 255u;
    if (error != std::errc() || stop == begin) return 0u;
    return value > 255 ? 255u : value;
}

}  // namespace

CConnectIDDlg::CConnectIDDlg(Encryption encryption, std::string caFile)
    : m_caFileText(std::move(caFile)), m_encryption(encryption) {}

CConnectIDDlg::~CConnectIDDlg() {
    util::Wipe(m_passwordText);
    if (m_submitted) util::Wipe(m_submitted->password);
}

const char* CConnectIDDlg::CaFileHint() const {
    return db::SystemTrustStoreSupported() ? texts::kCaFileSystemStore : texts::kCaFileLibraryDefault;
}

void CConnectIDDlg::OnInitDialog() {
    m_encryptionEntries = {texts::kEncryptIfOffered, texts::kRequireEncryption, texts::kVerifyServer};
    // The entries of the sorted list, "Local Host" first.
    m_typeEntries = {texts::kLocalHost, texts::kRemoteServer};
    m_selectedType = kLocalHostIndex;
    if (m_reopenOnRemote) {
        // Shown again after a failed remote attempt: on "Remote Server", with
        // every remote field empty. The connection type stays remote.
        m_selectedType = kRemoteServerIndex;
        m_remoteEnabled = true;
        EmptyRemoteControls();
    } else {
        m_remoteEnabled = false;
        m_chosenType = ConnectionType::LocalHost;
    }
}

void CConnectIDDlg::OnSelChangeType(int index) {
    if (index < 0 || index >= static_cast<int>(m_typeEntries.size())) return;
    m_selectedType = index;
    m_chosenEntryText = m_typeEntries[static_cast<std::size_t>(index)];
    const bool remote = m_chosenEntryText == texts::kRemoteServer;
    m_remoteEnabled = remote;
    EmptyRemoteControls();
    m_chosenType = remote ? ConnectionType::RemoteServer : ConnectionType::LocalHost;
}

void CConnectIDDlg::OnSelChangeEncryption(int index) {
    if (index < 0 || index >= static_cast<int>(m_encryptionEntries.size())) return;
    m_encryption = static_cast<Encryption>(index);
}

void CConnectIDDlg::OnConnect() {
    // Made in place, so the password is copied once, into the one request
    // the dialog keeps; the last one's is wiped first.
    if (m_submitted) util::Wipe(m_submitted->password);
    ConnectRequest& request = m_submitted.emplace();
    request.userName = m_userNameText;
    request.password = m_passwordText;
    request.encryption = m_encryption;
    // The file only counts for the choice that verifies with it.
    if (m_encryption == Encryption::Verified) request.caFile = m_caFileText;
    for (std::size_t i = 0; i < m_addressFields.size(); ++i) {
        const std::optional<unsigned> field = ReadAddressField(m_addressFields[i]);
        request.addressFieldBlank[i] = !field.has_value();
        if (i > 0) request.address += '.';
        request.address += std::to_string(field.value_or(0));
    }
    EndDialog(kIdOk);
}

void CConnectIDDlg::OnCancel() {
    m_cancelPressed = true;
    EndDialog(kIdCancel);
}

void CConnectIDDlg::OnClose() {
    m_closed = true;
    EndDialog(kIdCancel);
}

void CConnectIDDlg::EmptyRemoteControls() {
    m_addressFields = {};
    m_userNameText.clear();
    util::Wipe(m_passwordText);
}

}  // namespace kestrane
