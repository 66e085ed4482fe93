// The find bar above the result list: Ctrl+F opens it with its text
// selected, typing goes to the first row from the current one that matches
// (an "ObjectID" equal to the text, or a "Name" that holds it), F3 and
// Shift+F3 go to the next and the previous match in the order the list
// shows, going round at its ends, and Escape (or its close button) closes
// it and gives the list the focus again. When no row matches it says so and
// the selection stays where it was. The matching is CListFind's.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace kestrane::qt {

class CReportListView;

class CFindBar : public QWidget {
    Q_OBJECT

  public:
    explicit CFindBar(CReportListView& list, QWidget* parent = nullptr);

    // Ctrl+F, F3 and Shift+F3 anywhere in `window`.
    void AddShortcutsTo(QWidget* window);
    // Shows the bar with its text selected and the caret in it.
    void Open();
    // Hides the bar; the list takes the focus.
    void Close();
    // Selects the next (or previous) matching row; false when none matches.
    bool FindNext(bool forward);

    // ---- Controls (tests look at them) --------------------------------------
    QLineEdit* TextEdit() const { return m_text; }
    // Says "No match" while the text matches no row, else nothing.
    QLabel* MessageLabel() const { return m_message; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Goes to the matching row from the current one; `fromIncluded` tries the
    // current row first (the text changed), else it starts at the next one.
    bool Find(bool forward, bool fromIncluded);
    void ShowFound(bool found);

    CReportListView& m_list;
    QLineEdit* m_text = nullptr;
    QLabel* m_message = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_close = nullptr;
};

}  // namespace kestrane::qt
