#include "app/ConnectIDDlg.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "db/Connection.h"
#include "services/Texts.h"
#include "util/Wipe.h"

namespace kestrane {
namespace {

constexpr int kLocalHostIndex = 0;
constexpr int kRemoteServerIndex = 1;
constexpr int kServiceIndex = 2;

enum class FieldRead { Blank, Part, Invalid };

// A field of the address control: blank, a part of 0 to 255 (digits, blanks
// around them allowed), or anything else, which is never read as some other
// number.
FieldRead ReadAddressField(const std::string& field, unsigned& value) {
    const auto first = field.find_first_not_of(" \t");
    if (first == std::string::npos) return FieldRead::Blank;
    const auto last = field.find_last_not_of(" \t");
    const std::string_view digits(field.data() + first, last - first + 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return FieldRead::Invalid;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || stop != digits.data() + digits.size() || value > 255)
        return FieldRead::Invalid;
    return FieldRead::Part;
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
    m_typeEntries = {texts::kLocalHost, texts::kRemoteServer, texts::kServiceEntry};
    m_selectedType = kLocalHostIndex;
    m_refusal.clear();
    if (m_reopenOnService) {
        // Shown again after a failed attempt with a service: on "Service",
        // with the service chosen last.
        m_selectedType = kServiceIndex;
        EnableControlsFor(ConnectionType::Service);
    } else if (m_reopenOnRemote) {
        // Shown again after a failed remote attempt: on "Remote Server", with
        // every remote field empty. The connection type stays remote.
        m_selectedType = kRemoteServerIndex;
        EnableControlsFor(ConnectionType::RemoteServer);
        EmptyRemoteControls();
    } else if (m_lastType == ConnectionType::RemoteServer) {
        // The choice connected with last: the port and the encryption come
        // with it, the address, user name and password are typed again.
        m_selectedType = kRemoteServerIndex;
        EnableControlsFor(ConnectionType::RemoteServer);
        m_chosenType = ConnectionType::RemoteServer;
    } else if (m_lastType == ConnectionType::Service) {
        m_selectedType = kServiceIndex;
        EnableControlsFor(ConnectionType::Service);
        m_chosenType = ConnectionType::Service;
        const auto found = std::find(m_catalog.names.begin(), m_catalog.names.end(), m_lastService);
        m_selectedService =
            found == m_catalog.names.end() ? -1 : static_cast<int>(found - m_catalog.names.begin());
    } else {
        EnableControlsFor(ConnectionType::LocalHost);
        m_chosenType = ConnectionType::LocalHost;
    }
}

void CConnectIDDlg::EnableControlsFor(ConnectionType type) {
    m_remoteEnabled = type == ConnectionType::RemoteServer;
    m_serviceEnabled = type == ConnectionType::Service;
}

void CConnectIDDlg::OnSelChangeType(int index) {
    if (index < 0 || index >= static_cast<int>(m_typeEntries.size())) return;
    m_selectedType = index;
    m_chosenEntryText = m_typeEntries[static_cast<std::size_t>(index)];
    m_chosenType = m_chosenEntryText == texts::kRemoteServer   ? ConnectionType::RemoteServer
                   : m_chosenEntryText == texts::kServiceEntry ? ConnectionType::Service
                                                               : ConnectionType::LocalHost;
    EnableControlsFor(m_chosenType);
    EmptyRemoteControls();
    m_refusal.clear();
    // The list shows a service at once, as a drop-down list does.
    if (m_chosenType == ConnectionType::Service && m_selectedService < 0 && !m_catalog.names.empty())
        m_selectedService = 0;
}

void CConnectIDDlg::OnSelChangeEncryption(int index) {
    if (index < 0 || index >= static_cast<int>(m_encryptionEntries.size())) return;
    m_encryption = static_cast<Encryption>(index);
}

void CConnectIDDlg::OnSelChangeService(int index) {
    if (index < 0 || index >= static_cast<int>(m_catalog.names.size())) return;
    m_selectedService = index;
    m_refusal.clear();
}

std::array<bool, 4> CConnectIDDlg::InvalidAddressFields() const {
    std::array<bool, 4> invalid{};
    for (std::size_t i = 0; i < m_addressFields.size(); ++i) {
        unsigned value = 0;
        invalid[i] = ReadAddressField(m_addressFields[i], value) == FieldRead::Invalid;
    }
    return invalid;
}

bool CConnectIDDlg::PortInvalid() const { return !ParsePort(m_portText).has_value(); }

std::string CConnectIDDlg::Refusal() const {
    if (m_chosenType == ConnectionType::RemoteServer) {
        const std::array<bool, 4> invalid = InvalidAddressFields();
        for (std::size_t i = 0; i < invalid.size(); ++i) {
            if (invalid[i]) return texts::AddressPartInvalid(static_cast<int>(i) + 1, m_addressFields[i]);
        }
        if (PortInvalid()) return texts::kPortInvalid;
    }
    if (m_chosenType == ConnectionType::Service && m_selectedService < 0) return texts::kNoServiceChosen;
    return {};
}

std::string CConnectIDDlg::ProblemText() const {
    if (!m_refusal.empty()) return m_refusal;
    if (!m_serviceEnabled) return {};
    std::string notes;
    for (const std::string& problem : m_catalog.problems) {
        if (!notes.empty()) notes += '\n';
        notes += problem;
    }
    return notes;
}

void CConnectIDDlg::OnConnect() {
    // A value that cannot be used is refused where it was typed: the dialog
    // stays open, says why and keeps every value as it stands.
    m_refusal = Refusal();
    if (!m_refusal.empty()) return;
    // Made in place, so the password is copied once, into the one request
    // the dialog keeps; the last one's is wiped first.
    if (m_submitted) util::Wipe(m_submitted->password);
    ConnectRequest& request = m_submitted.emplace();
    request.userName = m_userNameText;
    request.password = m_passwordText;
    request.encryption = m_encryption;
    // The file only counts for the choice that verifies with it.
    if (m_encryption == Encryption::Verified) request.caFile = m_caFileText;
    request.port = ParsePort(m_portText).value_or(kPolicyPort);
    if (m_selectedService >= 0)
        request.service = m_catalog.names[static_cast<std::size_t>(m_selectedService)];
    for (std::size_t i = 0; i < m_addressFields.size(); ++i) {
        unsigned value = 0;
        request.addressFieldBlank[i] = ReadAddressField(m_addressFields[i], value) == FieldRead::Blank;
        if (i > 0) request.address += '.';
        request.address += std::to_string(value);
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
