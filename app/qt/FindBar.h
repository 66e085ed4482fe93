// The find bar above the result list: Ctrl+F opens it with its text
// selected, typing goes to the first row from the current one that matches
// (an "ObjectID" equal to the text, or a "Name" that holds it), F3 and
// Shift+F3 go to the next and the previous match in the order the list
// shows, going round at its ends, and Escape (or its close button) closes
// it and gives the list the focus again. When no row matches it says so and
// the selection stays where it was. The matching is CListFind's.
//
// A search reads the rows in slices of a few milliseconds, each in one pass
// of the event loop, so that a million rows never hold the window: a short
// list is searched at once, a long one over a moment, and a new text or key
// starts a new search in place of the one under way. Rows the list gains
// meanwhile may be left out; a reset or a new order starts the search again.
#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QToolButton;

namespace kestrane {
class CListFind;
}

namespace kestrane::qt {

class CReportListView;

class CFindBar : public QWidget {
    Q_OBJECT

  public:
    explicit CFindBar(CReportListView& list, QWidget* parent = nullptr);
    ~CFindBar() override;

    // Ctrl+F, F3 and Shift+F3 anywhere in `window`.
    void AddShortcutsTo(QWidget* window);
    // Shows the bar with its text selected and the caret in it.
    void Open();
    // Hides the bar; the list takes the focus.
    void Close();
    // Looks for the next (or previous) matching row and selects it.
    void FindNext(bool forward);
    // A search is under way (the list is long); Finished follows.
    bool IsSearching() const { return m_left > 0; }

    // ---- Controls (tests look at them) --------------------------------------
    QLineEdit* TextEdit() const { return m_text; }
    // Says "No match" while the text matches no row, else nothing.
    QLabel* MessageLabel() const { return m_message; }

  signals:
    // A search ended: a row was selected, or none matches.
    void Finished(bool found);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Starts a search from the current row; `fromIncluded` tries the current
    // row first (the text changed), else it starts at the next one.
    void Find(bool forward, bool fromIncluded);
    // Reads the next slice of rows; schedules the one after it unless done.
    void Continue();
    void Stop();
    void End(int shownRow);
    void ShowFound(bool found);

    // The search under way: what it looks for, the next shown row to try,
    // how many rows are left, and which way it goes.
    std::unique_ptr<CListFind> m_find;
    int m_nextRow = 0;
    int m_left = 0;
    bool m_forward = true;
    QTimer m_slice;

    CReportListView& m_list;
    QLineEdit* m_text = nullptr;
    QLabel* m_message = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_close = nullptr;
};

}  // namespace kestrane::qt
