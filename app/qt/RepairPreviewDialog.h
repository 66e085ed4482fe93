// The preview of a repair: the counts line, the changed rows with their cells
// before and after, the script the analysis would generate next, the note that
// the open transaction holds locks with a countdown to the automatic roll
// back, and Commit and Roll Back (the default; the close box and Escape roll
// back too). It draws CRepairPreviewDlg and forwards the buttons.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace kestrane {
class CRepairPreviewDlg;
}

namespace kestrane::qt {

class CQtRepairPreviewDialog : public QDialog {
    Q_OBJECT

  public:
    CQtRepairPreviewDialog(CRepairPreviewDlg& dialog, QWidget* parent = nullptr);

    // ---- Controls (tests look at them) --------------------------------------
    QLabel* CountsLabel() const { return m_counts; }
    QLabel* CountdownLabel() const { return m_countdown; }
    QTableWidget* Rows() const { return m_rows; }
    QPushButton* CommitButton() const { return m_commit; }
    QPushButton* RollBackButton() const { return m_rollBack; }
    QTimer* CountdownTimer() const { return m_timer; }
    // One tick of the countdown: the text, and the roll back at zero.
    void Tick();

  public slots:
    // The close box, Escape and Roll Back.
    void reject() override;

  private:
    CRepairPreviewDlg& m_dialog;
    QLabel* m_counts = nullptr;
    QLabel* m_countdown = nullptr;
    QTableWidget* m_rows = nullptr;
    QPushButton* m_commit = nullptr;
    QPushButton* m_rollBack = nullptr;
    QTimer* m_timer = nullptr;
    QElapsedTimer m_shown;
};

}  // namespace kestrane::qt
