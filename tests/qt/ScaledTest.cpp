// The window and its dialogs at the scale factor and font size of the run
// (ctest runs this at scale factors 1, 1.5 and 2 and with a large font, on a
// 1280 x 800 screen): the window's minimum size fits the screen, every
// control of every dialog lies inside it and on no other, addresses typed and
// pasted as people do, Escape after a failed remote attempt, Help closed from
// the keyboard, and an accessible name for every control that takes the focus.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTest>
#include <QTextBrowser>
#include <functional>

#include "QtFixture.h"
#include "analyses/ClientAnalysis.h"
#include "app/CatProFilterDlg.h"
#include "app/ColumnLayout.h"
#include "app/ConnectIDDlg.h"
#include "app/DelegatedRoleDlg.h"
#include "app/ObjectIDDlg.h"
#include "app/RepairPreviewDlg.h"
#include "app/Resource.h"
#include "app/qt/AboutDialog.h"
#include "app/qt/AddressEdit.h"
#include "app/qt/CatProFilterDialog.h"
#include "app/qt/ConnectDialog.h"
#include "app/qt/DelegatedRoleDialog.h"
#include "app/qt/HelpWindow.h"
#include "app/qt/ObjectIdDialog.h"
#include "app/qt/RepairPreviewDialog.h"
#include "app/qt/ReportListView.h"
#include "app/qt/StatusPane.h"

using namespace kestrane;
using namespace kestrane::qt;
using namespace kestrane::qt::testing;

namespace {

// The controls a person sees in `top`, each once: a composite control (an
// address, a list, a combo box) counts as one, a container as its controls.
void CollectControls(QWidget* top, QWidget* widget, QList<QWidget*>& controls) {
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w == nullptr || !w->isVisibleTo(top) || w->isWindow()) continue;
        if (qobject_cast<QScrollBar*>(w) != nullptr) continue;
        // A pane its splitter has closed (Hide, or no room for it on a small screen) shows nothing.
        if (auto* splitter = qobject_cast<QSplitter*>(widget);
            splitter != nullptr && splitter->sizes().value(splitter->indexOf(w), 1) == 0)
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->text().isEmpty() || !label->pixmap().isNull()) controls.append(w);
            continue;
        }
        if (qobject_cast<CAddressEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
            qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QAbstractScrollArea*>(w) || qobject_cast<QProgressBar*>(w) ||
            qobject_cast<QMenuBar*>(w) || qobject_cast<CStatusPane*>(w)) {
            controls.append(w);
            continue;
        }
        CollectControls(top, w, controls);
    }
}

QRect PlaceIn(QWidget* top, QWidget* control) {
    return QRect(control->mapTo(top, QPoint(0, 0)), control->size());
}

// Every control lies inside `top` and on no other control.
void VerifyControlsFit(QWidget* top) {
    QList<QWidget*> controls;
    CollectControls(top, top, controls);
    QVERIFY2(!controls.isEmpty(), qPrintable(top->windowTitle()));
    for (int i = 0; i < controls.size(); ++i) {
        const QRect place = PlaceIn(top, controls[i]);
        const QString what = top->windowTitle() + QStringLiteral(": ") +
                             controls[i]->metaObject()->className() + QStringLiteral(" ") +
                             controls[i]->accessibleName() +
                             QStringLiteral(" at %1,%2 %3x%4 in %5x%6")
                                 .arg(place.x())
                                 .arg(place.y())
                                 .arg(place.width())
                                 .arg(place.height())
                                 .arg(top->width())
                                 .arg(top->height());
        QVERIFY2(top->rect().contains(place), qPrintable(what));
        QVERIFY2(place.width() > 0 && place.height() > 0, qPrintable(what));
        for (int j = i + 1; j < controls.size(); ++j) {
            QVERIFY2(!place.intersects(PlaceIn(top, controls[j])),
                     qPrintable(what + QStringLiteral(" overlaps ") + controls[j]->metaObject()->className() +
                                QStringLiteral(" ") + controls[j]->accessibleName()));
        }
    }
}

// Every widget of `top` that takes the focus has a name a screen reader reads out.
void VerifyAccessibleNames(QWidget* top) {
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* widget : widgets) {
        if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(top) ||
            widget->focusProxy() != nullptr)
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible != nullptr);
        QVERIFY2(!accessible->text(QAccessible::Name).trimmed().isEmpty(),
                 qPrintable(top->windowTitle() + QStringLiteral(": ") + widget->metaObject()->className()));
    }
}

// Types `text` key by key into whatever has the focus, as a person would.
void TypeIntoFocus(const QString& text) {
    for (const QChar c : text) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus != nullptr);
        QTest::keyClick(focus, c.toLatin1());
    }
}

QStringList FieldTexts(CAddressEdit* address) {
    QStringList texts;
    for (const QString& field : address->Fields()) texts << field;
    return texts;
}

// A shown connection dialog on "Remote Server", the first address field focused.
struct RemoteDialog {
    RemoteDialog() : window(logic, nullptr) {
        logic.Restart();
        logic.OnInitDialog();
        window.Redraw();
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
        window.TypeList()->setFocus();
        QTest::keyClick(window.TypeList(), Qt::Key_Down);
        window.Address()->Field(0)->setFocus();
    }
    CConnectIDDlg logic;
    CQtConnectDialog window;
};

}  // namespace

class ScaledTest : public QObject {
    Q_OBJECT

  private slots:
    void windowFitsTheScreenAtItsMinimumSize() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        const QSize screen = w->screen()->availableSize();
        // What the layouts need fits the screen, and so does the window.
        QVERIFY2(w->minimumSizeHint().width() <= screen.width() &&
                     w->minimumSizeHint().height() <= screen.height(),
                 qPrintable(QStringLiteral("needs %1x%2 on %3x%4")
                                .arg(w->minimumSizeHint().width())
                                .arg(w->minimumSizeHint().height())
                                .arg(screen.width())
                                .arg(screen.height())));
        QVERIFY(w->minimumSize().width() <= screen.width() && w->minimumSize().height() <= screen.height());
        QVERIFY(w->width() <= screen.width() && w->height() <= screen.height());
        VerifyControlsFit(w);
        // At its smallest, with a run's progress bar and Cancel shown.
        h.view.ShowProgress(true, "Clients: 5 of 10", 5, 10);
        w->resize(w->minimumSize());
        QCoreApplication::processEvents();
        QCOMPARE(w->size(), w->minimumSize());
        VerifyControlsFit(w);
        h.view.ShowProgress(false, {}, 0, 0);
        VerifyAccessibleNames(w);
    }

    // At the window's start size: the window with its frame fits the screen,
    // the list shows eight rows at least, and a status ("Error",
    // "Accepted") and a 7-digit ID show in full in the widest list, however
    // narrow its share of the width.
    void listShowsEightRowsAndShortValuesInFull() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        const QRect screen = w->screen()->availableGeometry();
        const int titleBar = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
        QVERIFY2(
            w->height() + titleBar <= screen.height(),
            qPrintable(QStringLiteral("%1 + %2 > %3").arg(w->height()).arg(titleBar).arg(screen.height())));
        QVERIFY(screen.contains(w->frameGeometry()));

        h.dlg->OnExpertMode();
        h.dlg->ResetResultList();
        h.dlg->SetResultColumns(ListColumns(analyses::kClientsInfo, true));
        for (int i = 0; i < 20; ++i) {
            const std::string id = std::to_string(9999980 + i);
            h.dlg->AddResultRow(i % 3 == 0   ? "Accepted"
                                : i % 2 == 0 ? "Error"
                                             : "Ok",
                                {id, "Directory", "1000001", "--", "2000002", "3000003",
                                 "2000002 <--> 3000003 := 1", "user " + id});
        }
        CReportListView* list = w->ResultList();
        list->Model().FlushPendingRows();
        QCoreApplication::processEvents();

        const int rowHeight = list->verticalHeader()->defaultSectionSize();
        QTRY_VERIFY2(
            list->viewport()->height() >= 8 * rowHeight,
            qPrintable(QStringLiteral("%1 rows of %2").arg(list->viewport()->height() / rowHeight).arg(20)));
        auto* view = static_cast<QAbstractItemView*>(list);
        for (const int column : {0, 1, 3, 5, 6}) {
            const QString title = list->model()->headerData(column, Qt::Horizontal).toString();
            QVERIFY2(list->columnWidth(column) >= view->sizeHintForColumn(column),
                     qPrintable(QStringLiteral("%1: %2 < %3")
                                    .arg(title)
                                    .arg(list->columnWidth(column))
                                    .arg(view->sizeHintForColumn(column))));
            QVERIFY2(list->columnWidth(column) >= list->horizontalHeader()->sectionSizeHint(column),
                     qPrintable(title));
        }
    }

    void everyDialogHoldsItsControlsApart() {
        WindowHarness h;
        CConnectIDDlg connectLogic;
        CObjectIDDlg objectLogic("42");
        CDelegatedRoleDlg roleLogic(*h.dlg);
        CCatProFilterDlg filterLogic(*h.dlg, "300", "Category Filter", "Office");
        CRepairPreviewDlg previewLogic({}, {"Status", "ObjectID", "Name"}, "insert into x values (1);\r\n");
        CQtConnectDialog connect(connectLogic, nullptr);
        CQtObjectIdDialog object(objectLogic, nullptr);
        CQtDelegatedRoleDialog role(roleLogic, nullptr);
        CQtCatProFilterDialog filter(filterLogic, nullptr);
        CAboutDialog about(nullptr);
        CQtRepairPreviewDialog preview(previewLogic, nullptr);
        connectLogic.OnInitDialog();
        connect.Redraw();
        // The hint line of the filter dialog says something, as after a click.
        filterLogic.Restart();
        filter.InitLogic();
        QTest::mouseClick(filter.RestoreButton(), Qt::LeftButton);
        h.Window()->CommandAction(cmd::kHelpTopic)->trigger();
        QVERIFY(h.view.HelpWindow() != nullptr);
        const QList<QWidget*> windows = {&connect,           &object, &role, &filter, &about, &preview,
                                         h.view.HelpWindow()};
        for (QWidget* window : windows) {
            window->show();
            (void)QTest::qWaitForWindowExposed(window);
            const QSize screen = window->screen()->availableSize();
            QVERIFY2(window->width() <= screen.width() && window->height() <= screen.height(),
                     qPrintable(window->windowTitle()));
            VerifyControlsFit(window);
            VerifyAccessibleNames(window);
            // A window that may be resized holds its controls apart at its smallest too.
            if (window->minimumSize() != window->maximumSize()) {
                window->resize(window->minimumSizeHint());
                QCoreApplication::processEvents();
                VerifyControlsFit(window);
            }
        }
        for (int part = 0; part < 4; ++part) {
            QCOMPARE(connect.Address()->Field(part)->accessibleName(),
                     QStringLiteral("Server IP, part %1 of 4").arg(part + 1));
        }
        preview.reject();
        about.close();
        connect.close();
        object.close();
        role.close();
        filter.close();
    }

    void addressesTypedAndPasted_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("fields");
        // A dot right after three digits is the dot the field already moved on for.
        QTest::newRow("127.0.0.1") << "127.0.0.1" << QStringList{"127", "0", "0", "1"};
        QTest::newRow("10.255.255.1") << "10.255.255.1" << QStringList{"10", "255", "255", "1"};
        QTest::newRow("192.168.1.20") << "192.168.1.20" << QStringList{"192", "168", "1", "20"};
        // Three digits without a dot move on all the same.
        QTest::newRow("no dots") << "19216811" << QStringList{"192", "168", "11", ""};
        // A second dot, or one in an empty field, adds nothing.
        QTest::newRow("stray dots") << ".10..0.0.5" << QStringList{"10", "0", "0", "5"};
    }

    void addressesTypedAndPasted() {
        QFETCH(QString, typed);
        QFETCH(QStringList, fields);
        RemoteDialog dialog;
        TypeIntoFocus(typed);
        QCOMPARE(FieldTexts(dialog.window.Address()), fields);
        // What Connect submits is that address.
        QTest::mouseClick(dialog.window.ConnectButton(), Qt::LeftButton);
        QVERIFY(dialog.logic.Submitted().has_value());
        QStringList submitted = fields;
        for (QString& field : submitted) {
            if (field.isEmpty()) field = QStringLiteral("0");
        }
        QCOMPARE(QString::fromStdString(dialog.logic.Submitted()->address), submitted.join(QLatin1Char('.')));
    }

    void pastedAddressFillsEveryFieldAndBackspaceWalksBack() {
        RemoteDialog dialog;
        CAddressEdit* address = dialog.window.Address();
        QApplication::clipboard()->setText(QStringLiteral(" 10.0.0.5 "));
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
        QCOMPARE(FieldTexts(address), (QStringList{"10", "0", "0", "5"}));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(address->Field(3)));
        // Not an address: the field takes nothing of it.
        address->SetFields({});
        address->Field(0)->setFocus();
        QApplication::clipboard()->setText(QStringLiteral("10.0.0"));
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
        QCOMPARE(FieldTexts(address), (QStringList{"", "", "", ""}));

        // Backspace empties a field, then goes back to the end of the one before.
        TypeIntoFocus(QStringLiteral("192.168.1.20"));
        for (int press = 0; press < 12; ++press)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCOMPARE(FieldTexts(address), (QStringList{"", "", "", ""}));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(address->Field(0)));
        // Left at a field's start and Right at its end cross to the next one.
        TypeIntoFocus(QStringLiteral("1.2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(address->Field(0)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(address->Field(1)));
    }

    // Escape and the close box after a failed remote attempt leave Connect
    // with nothing connected, as Cancel does; they do not try again.
    void leavingTheDialogAfterAFailedAttemptEndsConnect_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Escape") << false;
        QTest::newRow("close box") << true;
    }

    void leavingTheDialogAfterAFailedAttemptEndsConnect() {
        QFETCH(bool, closeBox);
        WindowHarness h;
        int showings = 0;
        h.prompts.seam.onDialog = [&](QDialog& shown) {
            auto* dialog = qobject_cast<CQtConnectDialog*>(&shown);
            QVERIFY(dialog != nullptr);
            ++showings;
            if (showings == 1) {
                // Remote, an address but no user name: refused before any
                // attempt reaches a server.
                dialog->TypeList()->setCurrentIndex(1);
                emit dialog->TypeList()->activated(1);
                dialog->Address()->PasteAddress(QStringLiteral("10.0.0.5"));
                QTest::mouseClick(dialog->ConnectButton(), Qt::LeftButton);
                return;
            }
            if (closeBox) {
                dialog->close();
            } else {
                QTest::keyClick(dialog->UserName(), Qt::Key_Escape);
            }
            QVERIFY(!dialog->isVisible());
        };
        h.Window()->CommandAction(cmd::kConnect)->trigger();
        QCOMPARE(showings, 2);
        QCOMPARE(h.prompts.seam.warnings,
                 QStringList{QStringLiteral("Database IP, Username or Password is empty!")});
        QVERIFY(!h.dlg->IsConnected());
        QCOMPARE(h.Window()->StatusPane(0)->text(), QStringLiteral("Disconnected"));
    }

    void helpClosesFromTheKeyboard_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("Escape") << 0;
        QTest::newRow("Ctrl+W") << 1;
        QTest::newRow("Close button") << 2;
    }

    void helpClosesFromTheKeyboard() {
        QFETCH(int, how);
        WindowHarness h;
        h.Window()->CommandAction(cmd::kHelpTopic)->trigger();
        CHelpWindow* help = h.view.HelpWindow();
        QVERIFY(help != nullptr);
        QVERIFY(QTest::qWaitForWindowActive(help));
        QCOMPARE(help->CloseButton()->text(), QStringLiteral("Close"));
        switch (how) {
            case 0:
                QTest::keyClick(help->Browser(), Qt::Key_Escape);
                break;
            case 1:
                QTest::keyClick(help->Browser(), Qt::Key_W, Qt::ControlModifier);
                break;
            default:
                QTest::mouseClick(help->CloseButton(), Qt::LeftButton);
                break;
        }
        QTRY_VERIFY(!help->isVisible());
        // The main window stays.
        QVERIFY(h.Window()->isVisible());
    }
};

QTEST_MAIN(ScaledTest)
#include "ScaledTest.moc"
