#include "app/qt/ConnectDialog.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/qt/AddressEdit.h"
#include "app/qt/DialogControls.h"
#include "app/qt/QtText.h"
#include "services/Texts.h"

namespace kestrane::qt {

CQtConnectDialog::CQtConnectDialog(CConnectIDDlg& logic, QWidget* parent)
    : CLogicDialog(logic, parent), m_logic(logic) {
    setWindowTitle(ToQ(texts::kConnectCaption));
    SetTemplateSize(237, 119);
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

    auto* line = new QFrame(this);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    line->setGeometry(u.X(19), u.Y(89), u.X(189), 2);

    m_connect = PlaceButton(this, u, ToQ(texts::kConnectButton), 42, 98, 50, 14);
    m_connect->setDefault(true);
    m_cancel = PlaceButton(this, u, ToQ(texts::kCancelButton), 129, 98, 50, 14);

    setTabOrder(m_typeList, m_address);
    setTabOrder(m_address, m_userName);
    setTabOrder(m_userName, m_password);
    setTabOrder(m_password, m_connect);
    setTabOrder(m_connect, m_cancel);

    connect(m_typeList, &QComboBox::activated, this,
            [this](int index) { Forward([this, index] { m_logic.OnSelChangeType(index); }); });
    connect(m_connect, &QPushButton::clicked, this, [this] { Forward([this] { m_logic.OnConnect(); }); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Forward([this] { m_logic.OnCancel(); }); });
}

void CQtConnectDialog::TakeControls() {
    const auto fields = m_address->Fields();
    for (std::size_t i = 0; i < fields.size(); ++i) m_logic.m_addressFields[i] = FromQ(fields[i]);
    m_logic.m_userNameText = FromQ(m_userName->text());
    m_logic.m_passwordText = FromQ(m_password->text());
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

    const bool remote = m_logic.RemoteControlsEnabled();
    for (QWidget* control : std::initializer_list<QWidget*>{m_address, m_userName, m_password, m_addressLabel,
                                                            m_userNameLabel, m_passwordLabel}) {
        control->setEnabled(remote);
    }
}

}  // namespace kestrane::qt
