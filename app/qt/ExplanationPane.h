// The details pane under the result list: the explanation of the selected row
// with "Copy" (the whole text) and "Copy Query" (its read-only query), in a
// vertical splitter below the list. The pane can be hidden ("Hide", or the
// splitter handle dragged down) and dragged back open.
#pragma once

#include <QWidget>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace kestrane {
class CKestraneDlg;
struct ExplanationShown;
}  // namespace kestrane

namespace kestrane::qt {

class CReportListView;

class CExplanationPane : public QWidget {
    Q_OBJECT

  public:
    explicit CExplanationPane(QWidget* parent = nullptr);

    // A splitter (QSplitter) holding `list` above a new pane; every change of the list's
    // selection (mouse or keyboard) asks `dlg` for the explanation.
    static QWidget* SplitBelow(CReportListView* list, CKestraneDlg& dlg, QWidget* parent);

    void Show(const ExplanationShown& shown);

    // Controls (tests look at them).
    QPlainTextEdit* Text() const { return m_text; }
    QPushButton* CopyButton() const { return m_copy; }
    QPushButton* CopyQueryButton() const { return m_copyQuery; }
    QPushButton* HideButton() const { return m_hide; }

  private:
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_copyQuery = nullptr;
    QPushButton* m_hide = nullptr;
    QString m_query;
};

}  // namespace kestrane::qt
