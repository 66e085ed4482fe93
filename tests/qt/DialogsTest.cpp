// The four dialogs draw the state of their logic and forward their events:
// their words and how they grow, the connection dialog's controls, the object-ID
// dialog's Submit rule and its ways to close, the role and filter lists.
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "QtFixture.h"
#include "app/CatProFilterDlg.h"
#include "app/ConnectIDDlg.h"
#include "app/DelegatedRoleDlg.h"
#include "app/ObjectIDDlg.h"
#include "app/qt/AddressEdit.h"
#include "app/qt/CatProFilterDialog.h"
#include "app/qt/ConnectDialog.h"
#include "app/qt/DelegatedRoleDialog.h"
#include "app/qt/ObjectIdDialog.h"
#include "app/qt/ReportListView.h"
#include "tests/support/ScriptedView.h"

using namespace kestrane;
using namespace kestrane::qt;
using namespace kestrane::qt::testing;

namespace {

// A main window logic behind a screenless view, owner of the dialogs' logic.
struct Owner {
    // The initialiser names only dlg, but members are built in declaration order: temp and view
    // exist before dlg, which is handed the view and a log path inside temp. Moving dlg above
    // either of them would hand it an unbuilt object.
    Owner() : dlg(view, temp.filePath(QStringLiteral("Kestrane.log")).toStdString()) {}
    // Removes its directory when destroyed. As the first member it is destroyed last, so the
    // directory with the log file outlives the window logic that was given its path.
    QTemporaryDir temp;
    CScriptedView view;
    CKestraneDlg dlg;
};

// Shows `window` as the view does, initialised from its logic.
template <typename Window, typename Logic>
void Open(Window& window, Logic& logic) {
    // The logic is brought to its starting state before Redraw copies that state into the widgets,
    // and the window is shown last. The role and filter tests don't use this helper: they call
    // Restart themselves and then the window's InitLogic.
    logic.Restart();
    logic.OnInitDialog();
    window.Redraw();
    window.show();
}

// Replaces the selection instead of adding to it: whatever was selected is cleared first, then
// each row is added across all its columns. The rows must already be in the view's model, since an
// index for a row the model lacks is invalid and selects nothing.
void SelectRows(CReportListView* list, std::initializer_list<int> rows) {
    list->selectionModel()->clearSelection();
    for (int row : rows) {
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// The words a dialog shows beside its fields: its own labels and buttons, in
// the order it made them (a label without text, such as an empty hint, left out).
QStringList Words(QWidget* dialog) {
    // Only direct children are looked at, so a label inside a compound widget is not counted,
    // while one placed by a nested layout is, because layouts parent their widgets to the dialog.
    // Visibility plays no part: a hidden label with text is still listed. The text variable starts
    // empty for each child, so edits and lists add nothing.
    QStringList words;
    for (QObject* child : dialog->children()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(child)) text = label->text();
        if (auto* button = qobject_cast<QPushButton*>(child)) text = button->text();
        if (!text.isEmpty()) words.append(text);
    }
    return words;
}

// Each row goes in above the one before, so the last element of rowsAdded ends up as row 0. Given
// 30, 20, 10 in that order, the list reads 10, 20, 30 from the top. Row numbers used after a call
// must be counted that way.
void FillReportList(CReportList& list, const std::vector<std::vector<std::string>>& rowsAdded) {
    list.DeleteAllColumns();
    list.AddColumn("ObjectID", 80);
    list.AddColumn("ObjectPath", 80);
    list.AddColumn("Name", 200);
    list.DeleteAllRows();
    for (const auto& cells : rowsAdded) list.InsertTop({cells, -1});
}

}  // namespace

// Qt Test runs each private slot as a test of its own, except a slot ending in _data, which
// supplies rows to the slot of the same name. The slots share no state: each builds its own logic
// first and its window second, so that the window is destroyed before the logic it refers to. A
// failing QVERIFY or QCOMPARE returns from the slot at once, so checks made before a dereference
// also protect it.
class DialogsTest : public QObject {
    Q_OBJECT

  private slots:
    void dialogsKeepTheirWordsAndSizes() {
        // Declared first because the role and filter logics below are constructed from its main
        // window logic; being destroyed in reverse order, they go before it does.
        Owner owner;
        CConnectIDDlg connectLogic;
        CObjectIDDlg objectLogic;
        CDelegatedRoleDlg roleLogic(owner.dlg);
        CCatProFilterDlg filterLogic(owner.dlg, "300", "Category Filter");
        CQtConnectDialog connect(connectLogic, nullptr);
        CQtObjectIdDialog object(objectLogic, nullptr);
        CQtDelegatedRoleDialog role(roleLogic, nullptr);
        CQtCatProFilterDialog filter(filterLogic, nullptr);
        struct Case {
            QDialog* dialog;
            const char* caption;
            QStringList words;
            bool resizable;
        };
        // The two list dialogs may grow; the two small dialogs are as large as
        // their layouts need. Captions, labels and buttons read as
        // administrators know them, in their order, mnemonics and odd spellings included.
        const Case cases[] = {
            {&connect,
             "Connect to Database",
             {"Connection Type:", "Server IP:", "Port:", "User name:", "Password:", "Encryption:", "CA file:",
              "Service:", "Connect", "Cancel"},
             false},
            {&object, "Invalid ObjectID", {"Object ID:", "Submit", "Internal Error", "Cancel"}, false},
            {&role, "Delegated Administrator", {"Analyze", "Cancel"}, true},
            {&filter,
             "Cats & Pros Filter",
             {"Category set 300", "Generate Script", "Restore", "Cancel"},
             true},
        };
        // A dialog whose minimum and maximum sizes are equal cannot be resized, so comparing the
        // two tells a fixed dialog from one that may grow. The maximize button has to agree with
        // that answer.
        for (const Case& c : cases) {
            c.dialog->show();
            QCOMPARE(c.dialog->windowTitle(), QString::fromLatin1(c.caption));
            QCOMPARE(Words(c.dialog), c.words);
            QCOMPARE(c.dialog->minimumSize() != c.dialog->maximumSize(), c.resizable);
            QCOMPARE(bool(c.dialog->windowFlags() & Qt::WindowMaximizeButtonHint), c.resizable);
        }
        // The connection dialog: one row per value, a row added in one line.
        QCOMPARE(connect.Form()->rowCount(), 7);
        // The port stands beside the address, in its row.
        QLayout* addressRow = connect.Form()->itemAt(1, QFormLayout::FieldRole)->layout();
        // Row 0 holds the connection type, so row 1 is the server's. The item has a layout only
        // when the field is more than one widget; with the address edit alone there, the pointer
        // would be null and the test must stop before using it.
        QVERIFY(addressRow != nullptr);
        // QLayout::indexOf gives -1 for a widget that the layout does not hold, so zero or more
        // means that the widget stands in this row.
        QVERIFY(addressRow->indexOf(connect.Address()) >= 0);
        QVERIFY(addressRow->indexOf(connect.Port()) >= 0);
        // The form returns the label as a plain QWidget, so its caption is read through the text
        // property and needs no cast.
        QCOMPARE(connect.Form()->labelForField(addressRow)->property("text").toString(),
                 QStringLiteral("Server IP:"));

        // Grown: the lists take the growth, the buttons stay centred below them.
        for (CLogicDialog* dialog : std::initializer_list<CLogicDialog*>{&role, &filter}) {
            // The two lists have different accessors, so both are cast to their common base to
            // give the conditional a single type. The loop then measures either dialog with the
            // same code.
            QAbstractItemView* list = dialog == &role ? static_cast<QAbstractItemView*>(role.RoleList())
                                                      : static_cast<QAbstractItemView*>(filter.FilterList());
            QPushButton* cancel = dialog == &role ? role.CancelButton() : filter.CancelButton();
            // Size and position are taken before the resize, as the checks below compare
            // differences and so hold whatever the style's margins and fonts are.
            const QSize before = list->size();
            const int cancelLeft = cancel->x();
            dialog->resize(dialog->size() + QSize(300, 200));
            // Layouts settle through posted events. Without handling these first, the geometry
            // read below could still be that of the old size.
            QCoreApplication::processEvents();
            QCOMPARE(list->size(), before + QSize(300, 200));
            // A centred button row moves by half of the added width: 300 more pixels shift the
            // Cancel button by 150.
            QCOMPARE(cancel->x(), cancelLeft + 150);
            QVERIFY(cancel->y() > list->geometry().bottom());
        }
    }

    // Follows the line that names the sets Restore would change: first with two matching sets,
    // then with fourteen, where it is shortened. After that it checks the hint for an empty
    // selection and how a selection removes it.
    void filterDialogNamesItsSetTheSetsItChangesAndAnEmptySelection() {
        Owner owner;
        // The main list of a filter analysis: two category sets and a protocol set.
        CReportList& results = owner.dlg.ResultList();
        results.AddColumn("Status", 10);
        results.AddColumn("ObjectID", 10);
        results.AddColumn("Type", 10);
        results.AddColumn("Name", 10);
        // Rows are inserted at the top, so from top to bottom the list reads 301, 600, 302. Set
        // 600 has the type Protocol Filter, which differs from the type given to the dialog's
        // logic, and it must not appear among the target sets.
        results.InsertTop({{"Error", "302", "Category Filter", "Lab"}, 0});
        results.InsertTop({{"Ok", "600", "Protocol Filter", "Ports"}, 1});
        results.InsertTop({{"Error", "301", "Category Filter", "Office"}, 2});
        CCatProFilterDlg logic(owner.dlg, "301", "Category Filter", "Office");
        CQtCatProFilterDialog window(logic, nullptr);
        logic.Restart();
        window.InitLogic();  // not connected: the list stays empty
        window.show();
        QCOMPARE(window.HeadingLabel()->text(), QStringLiteral("Category set 301: Office"));
        QCOMPARE(window.TargetSetsLabel()->text(),
                 QStringLiteral("Restore adds the selected categories to every category set of the main list "
                                "that lacks them (2): 301, 302"));
        QCOMPARE(window.TargetSetsLabel()->toolTip(), QStringLiteral("301, 302"));
        QCOMPARE(window.HintLabel()->text(), QString());

        // Beyond twelve sets the line names the first twelve and counts the
        // rest; the tooltip names them all.
        QStringList all;
        // Counts down because every row is put on top: after the loop the list starts with 303 and
        // ends its new rows with 314, above the older 301 and 302. That makes twelve new category
        // sets and fourteen in total.
        for (int set = 314; set >= 303; --set)
            results.InsertTop({{"Error", std::to_string(set), "Category Filter", "More"}, 0});
        for (int set = 303; set <= 314; ++set) all << QString::number(set);
        // The sets are named in the order of the main list and not by number, so 301 and 302 come
        // after 314. They are therefore the two that the shortened line only counts.
        all << QStringLiteral("301") << QStringLiteral("302");
        // The main list changed behind the dialog's back; the label and its tooltip are compared
        // only after the window has drawn its logic's state again.
        window.Redraw();
        QCOMPARE(
            window.TargetSetsLabel()->text(),
            QStringLiteral("Restore adds the selected categories to every category set of the main list "
                           "that lacks them (14): 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, "
                           "314 and 2 more"));
        QCOMPARE(window.TargetSetsLabel()->toolTip(), all.join(QStringLiteral(", ")));

        // Restore and Generate Script with nothing selected say so in the dialog.
        for (QPushButton* button : {window.RestoreButton(), window.GenerateScriptButton()}) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(window.HintLabel()->text(),
                     QStringLiteral("Select the missed categories to restore first."));
            // The refusal stays inside the dialog: the main window's view is asked no question and
            // shows no message, and the dialog remains open for another try.
            QVERIFY(owner.view.questions.empty());
            QVERIFY(owner.view.messages.empty());
            QVERIFY(window.isVisible());
        }
        // A selection clears the hint.
        FillReportList(logic.FilterList(), {{"Missed", "11", "Category"}});
        // Two redraws are needed here. This one brings the new row into the view, so that there is
        // something to select; the one after the selection updates the hint.
        window.Redraw();
        SelectRows(window.FilterList(), {0});
        window.Redraw();
        QCOMPARE(window.HintLabel()->text(), QString());
        window.close();
    }

    // Walks one connection dialog through local state, remote state, two refusals and a successful
    // Connect, then shows the same logic in a second window. The steps build on each other: what
    // is typed early is what the submitted values are compared with near the end.
    void connectDialogDrawsLocalAndRemoteState() {
        CConnectIDDlg logic;
        CQtConnectDialog window(logic, nullptr);
        Open(window, logic);
        const QList<QWidget*> remoteControls = {window.Address(), window.UserName(), window.Password()};

        QCOMPARE(window.TypeList()->count(), 3);
        QCOMPARE(window.TypeList()->itemText(0), QStringLiteral("Local Host"));
        QCOMPARE(window.TypeList()->itemText(1), QStringLiteral("Remote Server"));
        QCOMPARE(window.TypeList()->itemText(2), QStringLiteral("Service"));
        // The port and the service list are checked apart from the remote controls gathered above,
        // but on Local Host they are disabled as well.
        QVERIFY(!window.Port()->isEnabled());
        QVERIFY(!window.ServiceList()->isEnabled());
        QCOMPARE(window.TypeList()->currentText(), QStringLiteral("Local Host"));
        for (QWidget* control : remoteControls) QVERIFY(!control->isEnabled());
        QCOMPARE(window.Password()->echoMode(), QLineEdit::Password);
        QVERIFY(window.ConnectButton()->isDefault());

        // A person picks "Remote Server" with the keyboard.
        window.TypeList()->setFocus();
        // The Down key on a closed combo box moves to the next entry, here from Local Host to
        // Remote Server, as if a person had chosen it. The choice has to reach the logic through
        // the window's own signal handling.
        QTest::keyClick(window.TypeList(), Qt::Key_Down);
        QCOMPARE(window.TypeList()->currentText(), QStringLiteral("Remote Server"));
        for (QWidget* control : remoteControls) QVERIFY(control->isEnabled());
        QCOMPARE(logic.ChosenType(), ConnectionType::RemoteServer);

        // The port beside the address offers the policy server's.
        QVERIFY(window.Port()->isEnabled());
        QCOMPARE(window.Port()->text(), QStringLiteral("6432"));

        // A part over 255 stays as typed, marked, and Connect refuses it in
        // the dialog; the last field is left blank.
        QTest::keyClicks(window.Address()->Field(0), "192");
        QTest::keyClicks(window.Address()->Field(1), "168");
        QTest::keyClicks(window.Address()->Field(2), "256");
        // The edit neither refuses nor corrects 256 while it is being typed. It only marks the
        // field and explains itself in a tooltip; the refusal comes with Connect.
        QCOMPARE(window.Address()->Field(2)->text(), QStringLiteral("256"));
        QVERIFY(window.Address()->FieldMarked(2));
        QVERIFY(!window.Address()->Field(2)->toolTip().isEmpty());
        QVERIFY(!window.Address()->FieldMarked(1));
        QTest::keyClicks(window.UserName(), "admin");
        QTest::keyClicks(window.Password(), "s3cret");
        QCOMPARE(window.Password()->displayText().contains(QStringLiteral("s3cret")), false);
        QVERIFY(window.ProblemLabel()->isHidden());
        // Return in the password field presses the default button. The attempt is refused, so the
        // logic has not ended, the window is still open and every entry is kept for mending.
        QTest::keyClick(window.Password(), Qt::Key_Return);
        QVERIFY(!logic.Ended());
        QVERIFY(window.isVisible());
        QVERIFY(window.ProblemLabel()->isVisible());
        // The message counts the parts from 1 while Field counts from 0, so Field(2) is reported
        // as part 3.
        QCOMPARE(window.ProblemLabel()->text(),
                 QStringLiteral("Part 3 of the server address, 256, is not a number from 0 to 255."));
        QCOMPARE(window.Address()->Field(2)->text(), QStringLiteral("256"));
        QCOMPARE(window.Password()->text(), QStringLiteral("s3cret"));
        // Emptying the field removes its mark at once, without another press of Connect. The 1
        // typed next makes the third part valid.
        window.Address()->Field(2)->clear();
        QVERIFY(!window.Address()->FieldMarked(2));
        QTest::keyClicks(window.Address()->Field(2), "1");

        // A port outside 1 to 65535 is refused alike, and kept as typed.
        window.Port()->clear();
        QTest::keyClicks(window.Port(), "70000");
        QTest::mouseClick(window.ConnectButton(), Qt::LeftButton);
        QVERIFY(!logic.Ended());
        QCOMPARE(window.ProblemLabel()->text(),
                 QStringLiteral("The port must be a whole number from 1 to 65535."));
        QCOMPARE(window.Port()->text(), QStringLiteral("70000"));
        window.Port()->clear();
        QTest::keyClicks(window.Port(), "6500");

        // Enter presses the default button, Connect.
        QTest::keyClick(window.Password(), Qt::Key_Return);
        QVERIFY(logic.Ended());
        QVERIFY(!window.isVisible());
        QVERIFY(logic.Submitted().has_value());
        // Only three parts were typed: 192, 168 and the mended 1. The last field was left blank
        // and is submitted as 0, which gives 192.168.1.0.
        QCOMPARE(logic.Submitted()->address, std::string("192.168.1.0"));
        QCOMPARE(logic.Submitted()->port, std::string("6500"));
        QCOMPARE(logic.Submitted()->userName, std::string("admin"));
        QCOMPARE(logic.Submitted()->password, std::string("s3cret"));

        // Nobody touched the encryption list or the CA file in this run, so the submitted values
        // are the defaults of a dialog built without arguments.
        QCOMPARE(logic.Submitted()->encryption, Encryption::IfOffered);
        QCOMPARE(logic.Submitted()->caFile, std::string());

        // Shown again after a failed remote attempt: on "Remote Server", emptied.
        logic.ReopenOnRemote();
        CQtConnectDialog again(logic, nullptr);
        // Open restarts and initialises the logic after ReopenOnRemote was called. The remote
        // choice and the typed port must survive that, while the user name and address come back
        // empty.
        Open(again, logic);
        QCOMPARE(again.TypeList()->currentText(), QStringLiteral("Remote Server"));
        QVERIFY(again.UserName()->isEnabled());
        QCOMPARE(again.UserName()->text(), QString());
        QCOMPARE(again.Address()->Field(0)->text(), QString());
        // The port typed stays.
        QCOMPARE(again.Port()->text(), QStringLiteral("6500"));

        // A pasted address with a part over 255 fills the fields as it reads, marked.
        QVERIFY(again.Address()->PasteAddress(QStringLiteral(" 10.0.0.999 ")));
        // The blanks around the pasted text are dropped and the four parts are spread over the
        // fields. 999 is over 255 but has three digits, so it is taken in and marked.
        QCOMPARE(again.Address()->Fields(),
                 (std::array<QString, 4>{QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("0"),
                                         QStringLiteral("999")}));
        QVERIFY(again.Address()->FieldMarked(3));
        // A part of four digits is not accepted as an address: the paste reports false and leaves
        // the fields as they were, so the last one still reads 999 and not 1000 or a shortened
        // form of it.
        QVERIFY(!again.Address()->PasteAddress(QStringLiteral("10.0.0.1000")));
        QCOMPARE(again.Address()->Field(3)->text(), QStringLiteral("999"));
    }

    // Typed key by key as a person does, "127.0.0.999" keeps its last part:
    // marked, and refused by Connect with the reason in the dialog.
    void connectDialogKeepsAnAddressPartOver255AsTyped() {
        CConnectIDDlg logic;
        CQtConnectDialog window(logic, nullptr);
        Open(window, logic);
        // The keys below go to whichever widget has the focus, and QApplication::focusWidget()
        // gives none while no window of the application is active. Hence the wait for activation
        // before the first key.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.TypeList()->setFocus();
        QTest::keyClick(window.TypeList(), Qt::Key_Down);
        window.Address()->Field(0)->setFocus();
        // Every character goes to the field that has the focus at that moment, so the dots
        // themselves must carry the focus on to the next field. Were it to stay in the first one,
        // the four parts would not come out as 127, 0, 0 and 999.
        for (const QChar key : QStringLiteral("127.0.0.999"))
            QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
        QCOMPARE(window.Address()->Fields(),
                 (std::array<QString, 4>{QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"),
                                         QStringLiteral("999")}));
        QVERIFY(window.Address()->FieldMarked(3));
        QVERIFY(!window.Address()->FieldMarked(0));
        QTest::keyClicks(window.UserName(), "admin");
        QTest::mouseClick(window.ConnectButton(), Qt::LeftButton);
        QVERIFY(!logic.Ended());
        QVERIFY(window.isVisible());
        QCOMPARE(window.ProblemLabel()->text(),
                 QStringLiteral("Part 4 of the server address, 999, is not a number from 0 to 255."));
        QCOMPARE(window.Address()->Field(3)->text(), QStringLiteral("999"));
        // Mended, it connects; the reason goes.
        window.Address()->Field(3)->setFocus();
        // One Backspace turns 999 into 99, which is in range: the mark goes at once, and the next
        // Connect submits 127.0.0.99.
        QTest::keyClick(window.Address()->Field(3), Qt::Key_Backspace);
        QVERIFY(!window.Address()->FieldMarked(3));
        QTest::mouseClick(window.ConnectButton(), Qt::LeftButton);
        QVERIFY(logic.Ended());
        QCOMPARE(logic.Submitted()->address, std::string("127.0.0.99"));
    }

    // The service list only matters for the third connection type. The test checks that it and the
    // complaints about the service file stay out of the way until that type is chosen, and that
    // the service picked reaches the submitted values by name.
    void connectDialogOffersTheServicesOfTheServiceFile() {
        CConnectIDDlg logic;
        // The first list holds the service names, the second the problems found while reading
        // them. Both are handed over before the window is opened, so that the first drawing
        // already knows them.
        logic.OfferServices(
            {{"archive", "policy"}, {"service file \"/x\", line 2: a setting outside any [service] entry"}});
        CQtConnectDialog window(logic, nullptr);
        Open(window, logic);
        // On Local Host a known problem is not shown: it concerns only a connection through a
        // service, and the label stays hidden until that type is chosen.
        QVERIFY(!window.ServiceList()->isEnabled());
        QVERIFY(window.ProblemLabel()->isHidden());
        window.TypeList()->setFocus();
        // Two steps down are needed: from Local Host over Remote Server to Service.
        QTest::keyClick(window.TypeList(), Qt::Key_Down);
        QTest::keyClick(window.TypeList(), Qt::Key_Down);
        QCOMPARE(window.TypeList()->currentText(), QStringLiteral("Service"));
        QVERIFY(window.ServiceList()->isEnabled());
        QVERIFY(!window.Address()->isEnabled());
        QVERIFY(!window.Port()->isEnabled());
        QCOMPARE(window.ServiceList()->count(), 2);
        QCOMPARE(window.ServiceList()->currentText(), QStringLiteral("archive"));
        // What is wrong with the files shows with the list.
        QVERIFY(window.ProblemLabel()->isVisible());
        QVERIFY(window.ProblemLabel()->text().contains(QStringLiteral("line 2")));
        window.ServiceList()->setFocus();
        QTest::keyClick(window.ServiceList(), Qt::Key_Down);
        // The list starts on archive at index 0, so one step down gives index 1. Connect then
        // submits that entry's name, policy.
        QCOMPARE(logic.SelectedServiceIndex(), 1);
        QTest::mouseClick(window.ConnectButton(), Qt::LeftButton);
        QVERIFY(logic.Ended());
        QVERIFY(logic.Submitted().has_value());
        QCOMPARE(logic.Submitted()->service, std::string("policy"));
        QCOMPARE(logic.ChosenType(), ConnectionType::Service);
    }

    // The encryption list has three entries, and the CA file belongs to the last one alone. Going
    // down one entry at a time shows that requiring encryption still keeps the file hidden and
    // that only verification brings it up.
    void connectDialogEncryptionChoiceShowsTheCaFileForVerifyOnly() {
        CConnectIDDlg logic;
        CQtConnectDialog window(logic, nullptr);
        Open(window, logic);
        QCOMPARE(window.EncryptionList()->count(), 3);
        QCOMPARE(window.EncryptionList()->itemText(0), QStringLiteral("Encrypt if the server offers it"));
        QCOMPARE(window.EncryptionList()->itemText(1), QStringLiteral("Require encryption"));
        QCOMPARE(window.EncryptionList()->itemText(2),
                 QStringLiteral("Require encryption and verify the server"));
        QCOMPARE(window.EncryptionList()->currentIndex(), 0);
        // A local connection offers no choice of encryption: the list is drawn with its first
        // entry but disabled, until a remote server is chosen.
        QVERIFY(!window.EncryptionList()->isEnabled());
        QVERIFY(window.CaFile()->isHidden());

        window.TypeList()->setFocus();
        QTest::keyClick(window.TypeList(), Qt::Key_Down);
        QVERIFY(window.EncryptionList()->isEnabled());
        window.EncryptionList()->setFocus();
        QTest::keyClick(window.EncryptionList(), Qt::Key_Down);
        QCOMPARE(logic.ChosenEncryption(), Encryption::Required);
        QVERIFY(window.CaFile()->isHidden());
        QTest::keyClick(window.EncryptionList(), Qt::Key_Down);
        QCOMPARE(logic.ChosenEncryption(), Encryption::Verified);
        QVERIFY(window.CaFile()->isVisible());
        QVERIFY(window.CaFile()->isEnabled());
        QVERIFY(!window.CaFile()->placeholderText().isEmpty());

        QTest::keyClicks(window.Address()->Field(0), "10");
        // Just the first and last parts of the address are typed. Blank parts in the middle do not
        // stop Connect, as the submitted value below shows.
        QTest::keyClicks(window.Address()->Field(3), "5");
        QTest::keyClicks(window.UserName(), "admin");
        QTest::keyClicks(window.CaFile(), "/etc/ssl/ours.crt");
        QTest::mouseClick(window.ConnectButton(), Qt::LeftButton);
        QVERIFY(logic.Submitted().has_value());
        QCOMPARE(logic.Submitted()->encryption, Encryption::Verified);
        QCOMPARE(logic.Submitted()->caFile, std::string("/etc/ssl/ours.crt"));
        // No password was typed. It is submitted empty and is no reason to refuse the connection.
        QCOMPARE(logic.Submitted()->password, std::string());

        // A dialog opened with the last choice shows it, the file with it.
        CConnectIDDlg next(Encryption::Verified, "/etc/ssl/ours.crt");
        CQtConnectDialog again(next, nullptr);
        Open(again, next);
        QCOMPARE(again.EncryptionList()->currentIndex(), 2);
        QCOMPARE(again.CaFile()->text(), QStringLiteral("/etc/ssl/ours.crt"));
    }

    void connectDialogTabOrderAndEscape() {
        // Opened with verification chosen, so that the CA file row is visible and takes its place
        // in the Tab order from the start.
        CConnectIDDlg logic(Encryption::Verified, "");
        CQtConnectDialog window(logic, nullptr);
        Open(window, logic);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.TypeList()->setFocus();
        QTest::keyClick(window.TypeList(), Qt::Key_Down);
        // From the password on, Tab walks down the rows to the buttons, Shift+Tab back.
        const QList<QWidget*> order = {window.Password(), window.EncryptionList(), window.CaFile(),
                                       window.ConnectButton(), window.CancelButton()};
        order.front()->setFocus();
        // Begins at 1 because the first widget already has the focus. Each key goes to the current
        // focus widget, so a wrong stop shows at the step where it happens.
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
        // The forward walk ended on the last widget, so the way back starts with the one before
        // it.
        for (int i = order.size() - 2; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
        // Without the CA file row Tab goes from the list to Connect.
        window.EncryptionList()->setFocus();
        QTest::keyClick(window.EncryptionList(), Qt::Key_Up);
        QVERIFY(window.CaFile()->isHidden());
        // A hidden widget takes no focus, so with the CA file gone the stop after the encryption
        // list is the Connect button.
        QTest::keyClick(window.EncryptionList(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window.ConnectButton());

        // Escape in the CA file edit closes the dialog as cancelled.
        QTest::keyClick(window.ConnectButton(), Qt::Key_Backtab);
        // Chooses verification again. That brings the CA file back, and it must be visible to take
        // the focus and receive the Escape key.
        QTest::keyClick(window.EncryptionList(), Qt::Key_Down);
        window.CaFile()->setFocus();
        QTest::keyClick(window.CaFile(), Qt::Key_Escape);
        QVERIFY(logic.Ended());
        QVERIFY(!window.isVisible());
        QVERIFY(!logic.Submitted().has_value());
        // Escape ends the dialog and submits nothing, but it does not count as pressing the Cancel
        // button; the logic keeps the two apart.
        QVERIFY(!logic.CancelPressed());
    }

    void connectDialogClosedWithEscapeSetsNoFlag() {
        CConnectIDDlg logic;
        CQtConnectDialog window(logic, nullptr);
        Open(window, logic);
        // Here the key goes to the window itself and not to an edit, and the dialog has to close
        // in the same way.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(logic.Ended());
        QVERIFY(!window.isVisible());
        QVERIFY(!logic.Submitted().has_value());
        QVERIFY(!logic.CancelPressed());
    }

    void objectIdSubmitFollowsTheEdit() {
        CObjectIDDlg logic("42");
        CQtObjectIdDialog window(logic, nullptr);
        Open(window, logic);
        QCOMPARE(window.IdEdit()->text(), QStringLiteral("42"));
        QVERIFY(window.SubmitButton()->isEnabled());

        window.IdEdit()->setFocus();
        // Puts the cursor behind the last character without selecting anything, so each Backspace
        // removes one character: 42 becomes 4, with Submit still enabled, and then empty, with
        // Submit disabled. With the text selected, the first key would already empty the edit.
        window.IdEdit()->end(false);
        QTest::keyClick(window.IdEdit(), Qt::Key_Backspace);
        QVERIFY(window.SubmitButton()->isEnabled());
        QTest::keyClick(window.IdEdit(), Qt::Key_Backspace);
        QVERIFY(!window.SubmitButton()->isEnabled());
        QTest::keyClicks(window.IdEdit(), "7001");
        QVERIFY(window.SubmitButton()->isEnabled());

        QTest::mouseClick(window.SubmitButton(), Qt::LeftButton);
        QVERIFY(!window.isVisible());
        QCOMPARE(logic.Chosen(), CObjectIDDlg::Choice::Submit);
        QCOMPARE(logic.IdText(), std::string("7001"));
    }

    void objectIdDialogWithoutIdStartsWithSubmitDisabled() {
        CObjectIDDlg logic;
        CQtObjectIdDialog window(logic, nullptr);
        Open(window, logic);
        QVERIFY(!window.SubmitButton()->isEnabled());
        // Submit is the default button (Enter), and only it.
        for (QPushButton* button : window.findChildren<QPushButton*>())
            QCOMPARE(button->isDefault(), button == window.SubmitButton());
        // Internal Error runs even with an empty edit and keeps the remembered ID.
        QTest::mouseClick(window.InternalErrorButton(), Qt::LeftButton);
        QVERIFY(!window.isVisible());
        QCOMPARE(logic.Chosen(), CObjectIDDlg::Choice::InternalError);
        // No ID is handed over with this choice, so the caller has nothing to replace its
        // remembered one with.
        QCOMPARE(logic.IdText(), std::string());
    }

    void objectIdDialogClosesLikeCancel_data() {
        // The column has to exist before rows are added. Its number selects the case in the switch
        // of the test below, where 2 falls to the default branch.
        QTest::addColumn<int>("how");
        QTest::newRow("Cancel button") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close box") << 2;
    }

    void objectIdDialogClosesLikeCancel() {
        QFETCH(int, how);
        CObjectIDDlg logic("42");
        CQtObjectIdDialog window(logic, nullptr);
        Open(window, logic);
        window.IdEdit()->setFocus();
        switch (how) {
            case 0:
                QTest::mouseClick(window.CancelButton(), Qt::LeftButton);
                break;
            case 1:
                QTest::keyClick(window.IdEdit(), Qt::Key_Escape);
                break;
            default:
                window.close();
                break;
        }
        QVERIFY(logic.Ended());
        QVERIFY(!window.isVisible());
        // All three ways end the dialog without an ID, but only the button leaves the choice
        // Cancel. Escape and the close box leave it at None, as if nothing had been chosen.
        QCOMPARE(logic.Chosen(), how == 0 ? CObjectIDDlg::Choice::Cancel : CObjectIDDlg::Choice::None);
        QCOMPARE(logic.IdText(), std::string());
    }

    void roleListSelectionChoosesTheLowestSelectedRole() {
        Owner owner;
        CDelegatedRoleDlg logic(owner.dlg);
        CQtDelegatedRoleDialog window(logic, nullptr);
        logic.Restart();
        window.InitLogic();  // not connected: the role list stays empty
        window.show();
        QCOMPARE(window.RoleList()->model()->rowCount(), 0);

        // Roles added in descending ID show ascending.
        FillReportList(logic.RoleList(),
                       {{"30", "{1}", "Gamma"}, {"20", "{1}", "Beta"}, {"10", "{1}", "Alpha"}});
        // The rows were put into the logic's list, while the checks below go through the view's
        // model. Pending rows are flushed first, so that rows 0 and 1 exist there when they are
        // read and selected.
        window.RoleList()->Model().FlushPendingRows();
        QCOMPARE(window.RoleList()->model()->index(0, 0).data().toString(), QStringLiteral("10"));

        SelectRows(window.RoleList(), {0, 1});
        // Rows 0 and 1 hold the roles 10 and 20. The role furthest down the list is the one
        // chosen, so the answer is 20, Beta, and not the first selected row.
        QCOMPARE(logic.ChosenRoleId(), std::string("20"));
        QCOMPARE(logic.ChosenRoleName(), std::string("Beta"));
        QTest::mouseClick(window.CancelButton(), Qt::LeftButton);
        QVERIFY(logic.Ended());
        QVERIFY(!window.isVisible());
    }

    // Uses the harness in place of Owner because its prompts record the warnings. Comparing the
    // whole list proves that exactly one was given.
    void analyzeWithoutARoleSaysSo() {
        WindowHarness h;
        CDelegatedRoleDlg logic(*h.dlg);
        CQtDelegatedRoleDialog window(logic, nullptr);
        logic.Restart();
        window.InitLogic();
        window.show();
        QTest::mouseClick(window.AnalyzeButton(), Qt::LeftButton);
        QCOMPARE(h.prompts.seam.warnings, QStringList{QStringLiteral("Please choose a Delegated Role!")});
        QVERIFY(window.isVisible());  // the dialog stays open
        window.close();
        QVERIFY(logic.Ended());
    }

    void filterListSelectionGoesToTheLogic() {
        Owner owner;
        CCatProFilterDlg logic(owner.dlg, "300", "Category Filter");
        CQtCatProFilterDialog window(logic, nullptr);
        logic.Restart();
        window.InitLogic();
        window.show();
        // From the top the rows become 10, 11 and 12, so selecting rows 0 and 1 takes the two
        // missed categories and leaves out the one that is Ok. Text(1, 1) then reads the second
        // cell of the second row, 11.
        FillReportList(
            logic.FilterList(),
            {{"Ok", "12", "Category"}, {"Missed", "11", "Category"}, {"Missed", "10", "Category"}});
        window.Redraw();
        QCOMPARE(window.FilterList()->selectionMode(), QAbstractItemView::ExtendedSelection);
        SelectRows(window.FilterList(), {0, 1});
        QCOMPARE(logic.SelectedRows(), (std::vector<int>{0, 1}));
        QCOMPARE(logic.FilterList().Text(1, 1), std::string("11"));

        // The list is filled again (as after Restore): the selection is gone, in
        // the logic as on the screen.
        FillReportList(logic.FilterList(), {{"Ok", "12", "Category"}, {"Ok", "11", "Category"}});
        window.Redraw();
        // Row numbers kept from before the refill would now point at other entries: row 0 was
        // category 10 and is now 11. The logic must therefore hold no selection after the redraw.
        QCOMPARE(logic.SelectedRows(), std::vector<int>{});

        window.close();
        QVERIFY(logic.Ended());
        QVERIFY(!window.isVisible());
    }
};

// Supplies main, which creates the QApplication that widgets need and runs the slots. As the class
// with Q_OBJECT is declared in a source file, the generated moc file has to be included below it.
QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
