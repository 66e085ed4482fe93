// The program's own help window: the user guide (help.html) in a text browser
// that follows its links, with Back, Forward and Home. It needs nothing of the
// desktop, so Help Topic works on every machine. Close, Escape and Ctrl+W
// close it. A window of its own, owned by
// no other window: it stays open beside the main window, and closing the main
// window ends the program all the same.
#pragma once

#include <QWidget>

class QAction;
class QPushButton;
class QTextBrowser;
class QUrl;

namespace kestrane::qt {

class CHelpWindow : public QWidget {
    Q_OBJECT

  public:
    CHelpWindow();

    // Shows the page `path` (its start), raised above other windows.
    void Open(const QString& path);

    QTextBrowser* Browser() const { return m_browser; }
    QAction* BackAction() const { return m_back; }
    QAction* ForwardAction() const { return m_forward; }
    QAction* HomeAction() const { return m_home; }
    QPushButton* CloseButton() const { return m_close; }

  private:
    QTextBrowser* m_browser;
    QAction* m_back;
    QAction* m_forward;
    QAction* m_home;
    QPushButton* m_close;
};

}  // namespace kestrane::qt
