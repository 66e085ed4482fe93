#include "app/qt/ConnectDialog.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/qt/AddressEdit.h"
#include "app/qt/QtText.h"
#include "services/Texts.h"
#include "util/Wipe.h"

namespace kestrane::qt {

CQtConnectDialog::CQtConnectDialog(CConnectIDDlg& logic, QWidget* parent)
    : CLogicDialog(logic, parent), m_logic(logic) {
    setWindowTitle(ToQ(texts::kConnectCaption));

    // One row per value: a label and its control.
    m_form = new QFormLayout;
    m_form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_typeList = new QComboBox(this);
    m_typeList->setAccessibleName(ToQ(texts::kNameConnectionType));
    auto* typeLabel = new QLabel(ToQ(texts::kConnectionTypeLabel), this);
    typeLabel->setBuddy(m_typeList);
    m_form->addRow(typeLabel, m_typeList);

    m_address = new CAddressEdit(this);
    m_addressLabel = new QLabel(ToQ(texts::kServerIpLabel), this);
    m_addressLabel->setBuddy(m_address);
    m_form->addRow(m_addressLabel, m_address);

    m_userName = new QLineEdit(this);
    m_userName->setAccessibleName(ToQ(texts::kNameUserName));
    m_userNameLabel = new QLabel(ToQ(texts::kUserNameLabel), this);
    m_userNameLabel->setBuddy(m_userName);
    m_form->addRow(m_userNameLabel, m_userName);

    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(ToQ(texts::kNamePassword));
    m_passwordLabel = new QLabel(ToQ(texts::kPasswordLabel), this);
    m_passwordLabel->setBuddy(m_password);
    m_form->addRow(m_passwordLabel, m_password);

    // The encryption, and the CA file, which shows only for the choice that
    // verifies the server.
    m_encryption = new QComboBox(this);
    m_encryption->setAccessibleName(ToQ(texts::kNameEncryption));
    m_encryptionLabel = new QLabel(ToQ(texts::kEncryptionLabel), this);
    m_encryptionLabel->setBuddy(m_encryption);
    m_form->addRow(m_encryptionLabel, m_encryption);

    m_caFile = new QLineEdit(this);
    m_caFile->setAccessibleName(ToQ(texts::kNameCaFile));
    m_caFileLabel = new QLabel(ToQ(texts::kCaFileLabel), this);
    m_caFileLabel->setBuddy(m_caFile);
    m_form->addRow(m_caFileLabel, m_caFile);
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

    // Connect, then Cancel, centred below the line as the dialog always had
    // them (a button box would reorder them by the desktop's convention).
    m_connect = new QPushButton(ToQ(texts::kConnectButton), this);
    m_connect->setDefault(true);
    m_cancel = new QPushButton(ToQ(texts::kCancelButton), this);
    m_cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_connect);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_form);
    layout->addWidget(line);
    layout->addLayout(buttons);
    // The fields are as wide as an address of four full parts, at least.
    m_address->setMinimumWidth(m_address->sizeHint().width());
    FixSize();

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
