#include "app/qt/ConnectDialog.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "app/qt/AddressEdit.h"
#include "app/qt/DialogControls.h"
#include "app/qt/QtText.h"
#include "services/Texts.h"
#include "util/Wipe.h"

namespace kestrane::qt {

CQtConnectDialog::CQtConnectDialog(CConnectIDDlg& logic, QWidget* parent)
    : CLogicDialog(logic, parent), m_logic(logic) {
    setWindowTitle(ToQ(texts::kConnectCaption));
    // Below the password: the encryption, its list on a row of its own (its
    // entries are long), and the CA file.
    SetTemplateSize(237, 171);
    const CDialogUnits& u = Units();

    PlaceLabel(this, u, ToQ(texts::kConnectionTypeLabel), 19, 9, 72, 11);
    m_typeList = new QComboBox(this);
    m_typeList->setGeometry(u.X(108), u.Y(7), u.X(100), qMax(u.Y(12), m_typeList->sizeHint().height()));

    m_addressLabel = PlaceLabel(this, u, ToQ(texts::kServerIpLabel), 19, 29, 32, 8);
    m_address = new CAddressEdit(this);
    m_address->setGeometry(u.Rect(108, 27, 100, 12));

    m_userNameLabel = PlaceLabel(this, u, ToQ(texts::kUserNameLabel), 19, 50, 38, 8);
    m_userName = new QLineEdit(this);
    m_userName->setGeometry(u.Rect(108, 49, 100, 12));

    m_passwordLabel = PlaceLabel(this, u, ToQ(texts::kPasswordLabel), 19, 72, 34, 8);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setGeometry(u.Rect(108, 70, 100, 12));

    m_encryptionLabel = PlaceLabel(this, u, ToQ(texts::kEncryptionLabel), 19, 90, 45, 8);
    m_encryption = new QComboBox(this);
    m_encryption->setGeometry(u.X(19), u.Y(101), u.X(189), qMax(u.Y(12), m_encryption->sizeHint().height()));

    m_caFileLabel = PlaceLabel(this, u, ToQ(texts::kCaFileLabel), 19, 124, 45, 8);
    m_caFile = new QLineEdit(this);
    m_caFile->setGeometry(u.Rect(68, 122, 140, 12));
    // The folder button in the edit picks the file.
    QAction* browse =
        m_caFile->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    connect(browse, &QAction::triggered, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, ToQ(texts::kCaFileChooserCaption),
                                                          m_caFile->text(), ToQ(texts::kCaFileChooserFilter));
        if (!file.isEmpty()) m_caFile->setText(file);
    });

    auto* line = new QFrame(this);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    line->setGeometry(u.X(19), u.Y(141), u.X(189), 2);

    m_connect = PlaceButton(this, u, ToQ(texts::kConnectButton), 42, 150, 50, 14);
    m_connect->setDefault(true);
    m_cancel = PlaceButton(this, u, ToQ(texts::kCancelButton), 129, 150, 50, 14);

    setTabOrder(m_typeList, m_address);
    setTabOrder(m_address, m_userName);
    setTabOrder(m_userName, m_password);
    setTabOrder(m_password, m_encryption);
    setTabOrder(m_encryption, m_caFile);
    setTabOrder(m_caFile, m_connect);
    setTabOrder(m_connect, m_cancel);

    connect(m_typeList, &QComboBox::activated, this,
            [this](int index) { Forward([this, index] { m_logic.OnSelChangeType(index); }); });
    connect(m_encryption, &QComboBox::activated, this,
            [this](int index) { Forward([this, index] { m_logic.OnSelChangeEncryption(index); }); });
    connect(m_connect, &QPushButton::clicked, this, [this] { Forward([this] { m_logic.OnConnect(); }); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Forward([this] { m_logic.OnCancel(); }); });
}

void CQtConnectDialog::TakeControls() {
    const auto fields = m_address->Fields();
    for (std::size_t i = 0; i < fields.size(); ++i) m_logic.m_addressFields[i] = FromQ(fields[i]);
    m_logic.m_userNameText = FromQ(m_userName->text());
    // The password goes over without copies left behind in freed memory.
    QByteArray password = m_password->text().toLocal8Bit();
    util::Wipe(m_logic.m_passwordText);
    m_logic.m_passwordText.assign(password.constData(), static_cast<std::size_t>(password.size()));
    password.fill('\0');
    m_logic.m_caFileText = FromQ(m_caFile->text());
}

void CQtConnectDialog::Redraw() {
    QStringList entries;
    for (const auto& entry : m_logic.TypeEntries()) entries.append(ToQ(entry));
    QStringList shown;
    for (int i = 0; i < m_typeList->count(); ++i) shown.append(m_typeList->itemText(i));
    if (shown != entries) {
        m_typeList->clear();
        m_typeList->addItems(entries);
    }
    m_typeList->setCurrentIndex(m_logic.SelectedTypeIndex());

    std::array<QString, 4> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = ToQ(m_logic.m_addressFields[i]);
    m_address->SetFields(fields);
    if (m_userName->text() != ToQ(m_logic.m_userNameText)) m_userName->setText(ToQ(m_logic.m_userNameText));
    if (m_password->text() != ToQ(m_logic.m_passwordText)) m_password->setText(ToQ(m_logic.m_passwordText));

    if (m_encryption->count() == 0) {
        for (const auto& entry : m_logic.EncryptionEntries()) m_encryption->addItem(ToQ(entry));
    }
    m_encryption->setCurrentIndex(m_logic.SelectedEncryptionIndex());
    if (m_caFile->text() != ToQ(m_logic.m_caFileText)) m_caFile->setText(ToQ(m_logic.m_caFileText));
    m_caFile->setPlaceholderText(ToQ(m_logic.CaFileHint()));
    m_caFile->setVisible(m_logic.CaFileShown());
    m_caFileLabel->setVisible(m_logic.CaFileShown());

    const bool remote = m_logic.RemoteControlsEnabled();
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_address, m_userName, m_password, m_encryption, m_caFile, m_addressLabel, m_userNameLabel,
             m_passwordLabel, m_encryptionLabel, m_caFileLabel}) {
        control->setEnabled(remote);
    }
}

}  // namespace kestrane::qt
