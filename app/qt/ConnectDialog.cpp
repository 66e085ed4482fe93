/*
 * Builds the connect dialog's widgets and carries values between them and the logic object, which
 * holds the state and takes the decisions. TakeControls copies the typed texts into the logic, and
 * Redraw writes the logic's state back into the widgets. Picks in the three combo boxes and clicks
 * on the two buttons go to the logic through Forward. The combo boxes stay empty until the first
 * Redraw, which also decides what is shown, enabled or marked as wrong.
 */
#include "app/qt/ConnectDialog.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/qt/AddressEdit.h"
#include "app/qt/QtText.h"
#include "services/Texts.h"
#include "util/Wipe.h"

namespace kestrane::qt {

// The logic is held by reference, so it has to outlive the dialog.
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
    // The buddy is the control that gets the focus when the label's mnemonic key is pressed.
    typeLabel->setBuddy(m_typeList);
    m_form->addRow(typeLabel, m_typeList);

    // The address, and beside it the port.
    m_address = new CAddressEdit(this);
    m_addressLabel = new QLabel(ToQ(texts::kServerIpLabel), this);
    m_addressLabel->setBuddy(m_address);
    m_port = new QLineEdit(this);
    m_port->setAccessibleName(ToQ(texts::kNamePort));
    // Up to 16 characters fit, more than the five digits of the highest port, 65535, so a wrong
    // entry can be typed and is then marked by Redraw. The width is measured in the dialog's font:
    // six digits plus 16 pixels for the frame and margins.
    m_port->setMaxLength(16);
    m_port->setMaximumWidth(m_port->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    m_portLabel = new QLabel(ToQ(texts::kPortLabel), this);
    m_portLabel->setBuddy(m_port);
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(m_address, 1);
    addressRow->addWidget(m_portLabel);
    addressRow->addWidget(m_port);
    m_form->addRow(m_addressLabel, addressRow);

    m_userName = new QLineEdit(this);
    m_userName->setAccessibleName(ToQ(texts::kNameUserName));
    m_userNameLabel = new QLabel(ToQ(texts::kUserNameLabel), this);
    m_userNameLabel->setBuddy(m_userName);
    m_form->addRow(m_userNameLabel, m_userName);

    m_password = new QLineEdit(this);
    // The echo mode changes only what is drawn; text() still returns the real password, which
    // TakeControls relies on.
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
        // The chooser starts at the path already in the field. It returns an empty string when
        // cancelled, and the field then keeps its text. A picked file is only put in the edit
        // here; the logic gets it in TakeControls, like a typed path.
        const QString file = QFileDialog::getOpenFileName(this, ToQ(texts::kCaFileChooserCaption),
                                                          m_caFile->text(), ToQ(texts::kCaFileChooserFilter));
        if (!file.isEmpty()) m_caFile->setText(file);
    });

    // A service of the client library's service file.
    m_service = new QComboBox(this);
    m_service->setAccessibleName(ToQ(texts::kNameService));
    m_serviceLabel = new QLabel(ToQ(texts::kServiceLabel), this);
    m_serviceLabel->setBuddy(m_service);
    m_form->addRow(m_serviceLabel, m_service);

    // Why Connect was refused: said in the dialog, which keeps what was typed.
    m_problem = new QLabel(this);
    m_problem->setWordWrap(true);
    m_problem->setAccessibleName(ToQ(texts::kNameConnectProblem));
    m_problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette warning = m_problem->palette();
    warning.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x20));
    m_problem->setPalette(warning);
    // A hidden widget takes no room in the layout. Redraw shows the label as soon as the logic has
    // a problem text.
    m_problem->hide();

    auto* line = new QFrame(this);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    // Connect, then Cancel, centred below the line as the dialog always had
    // them (a button box would reorder them by the desktop's convention).
    m_connect = new QPushButton(ToQ(texts::kConnectButton), this);
    // Enter in a field presses Connect. Cancel has auto-default off, so that it doesn't take over
    // as the default button when it gets the focus.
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
    layout->addWidget(m_problem);
    layout->addWidget(line);
    layout->addLayout(buttons);
    // The fields are as wide as an address of four full parts, at least.
    m_address->setMinimumWidth(m_address->sizeHint().width());
    // Comes after all rows are in the layout and the address has its minimum width, since both
    // count in the size that the layout asks for.
    FixSize();

    // Each call puts its second widget right after its first, so the chain has to be written from
    // first to last. A new field needs its two neighbours' calls changed, or Tab reaches it out of
    // order.
    setTabOrder(m_typeList, m_address);
    setTabOrder(m_address, m_port);
    setTabOrder(m_port, m_userName);
    setTabOrder(m_userName, m_password);
    setTabOrder(m_password, m_encryption);
    setTabOrder(m_encryption, m_caFile);
    setTabOrder(m_caFile, m_service);
    setTabOrder(m_service, m_connect);
    setTabOrder(m_connect, m_cancel);

    // The activated signal comes only from a pick by the user, not from setCurrentIndex. Redraw
    // can therefore set the index without sending the logic an event; with currentIndexChanged it
    // would.
    connect(m_typeList, &QComboBox::activated, this,
            [this](int index) { Forward([this, index] { m_logic.OnSelChangeType(index); }); });
    connect(m_encryption, &QComboBox::activated, this,
            [this](int index) { Forward([this, index] { m_logic.OnSelChangeEncryption(index); }); });
    connect(m_service, &QComboBox::activated, this,
            [this](int index) { Forward([this, index] { m_logic.OnSelChangeService(index); }); });
    connect(m_connect, &QPushButton::clicked, this, [this] { Forward([this] { m_logic.OnConnect(); }); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Forward([this] { m_logic.OnCancel(); }); });
}

// Takes only the typed fields. The combo boxes are left out because each pick has already told the
// logic its index.
void CQtConnectDialog::TakeControls() {
    const auto fields = m_address->Fields();
    for (std::size_t i = 0; i < fields.size(); ++i) m_logic.m_addressFields[i] = FromQ(fields[i]);
    m_logic.m_userNameText = FromQ(m_userName->text());
    // The password goes over without copies left behind in freed memory.
    QByteArray password = m_password->text().toLocal8Bit();
    // Wiped before the assignment, because assign may move the string to a larger buffer and free
    // the old one with the former password still in it.
    util::Wipe(m_logic.m_passwordText);
    m_logic.m_passwordText.assign(password.constData(), static_cast<std::size_t>(password.size()));
    // Only after the assignment, which reads from this same buffer.
    password.fill('\0');
    m_logic.m_caFileText = FromQ(m_caFile->text());
    m_logic.m_portText = FromQ(m_port->text());
}

// Can run at any time while the user is typing, so texts and lists are replaced only where they
// differ. Setting an edit's text again would move the cursor to the end and drop the selection and
// the undo history.
void CQtConnectDialog::Redraw() {
    QStringList entries;
    for (const auto& entry : m_logic.TypeEntries()) entries.append(ToQ(entry));
    QStringList shown;
    for (int i = 0; i < m_typeList->count(); ++i) shown.append(m_typeList->itemText(i));
    // The lists are equal only with the same entries in the same order. The index is set after a
    // refill, since clear() loses the current one.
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

    // Filled once, on the first call. Unlike the types and services, the entries are not compared
    // again, so a later change in them would not show.
    if (m_encryption->count() == 0) {
        for (const auto& entry : m_logic.EncryptionEntries()) m_encryption->addItem(ToQ(entry));
    }
    m_encryption->setCurrentIndex(m_logic.SelectedEncryptionIndex());
    if (m_caFile->text() != ToQ(m_logic.m_caFileText)) m_caFile->setText(ToQ(m_logic.m_caFileText));
    m_caFile->setPlaceholderText(ToQ(m_logic.CaFileHint()));
    // The field and its label are switched together, otherwise one of them would stay behind in
    // the row.
    m_caFile->setVisible(m_logic.CaFileShown());
    m_caFileLabel->setVisible(m_logic.CaFileShown());

    const bool remote = m_logic.RemoteControlsEnabled();
    // The element type is spelled out because the pointers are of different widget classes, from
    // which no common type is deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_address, m_port, m_portLabel, m_userName, m_password, m_encryption, m_caFile, m_addressLabel,
             m_userNameLabel, m_passwordLabel, m_encryptionLabel, m_caFileLabel}) {
        control->setEnabled(remote);
    }
    if (m_port->text() != ToQ(m_logic.m_portText)) m_port->setText(ToQ(m_logic.m_portText));
    // A port that is none is marked where it stands, as the address's parts are.
    m_port->setStyleSheet(remote && m_logic.PortInvalid() ? QStringLiteral("color: #b00020") : QString());

    QStringList services;
    for (const auto& name : m_logic.ServiceEntries()) services.append(ToQ(name));
    QStringList listed;
    for (int i = 0; i < m_service->count(); ++i) listed.append(m_service->itemText(i));
    if (listed != services) {
        m_service->clear();
        m_service->addItems(services);
    }
    m_service->setCurrentIndex(m_logic.SelectedServiceIndex());
    m_service->setEnabled(m_logic.ServiceControlsEnabled());
    m_serviceLabel->setEnabled(m_logic.ServiceControlsEnabled());

    const QString problem = ToQ(m_logic.ProblemText());
    // An empty problem text hides the label, so an earlier refusal disappears once the logic no
    // longer reports it.
    if (m_problem->text() != problem) m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
}

}  // namespace kestrane::qt
