// The About box (dialog 100): the program's icon, name and version, one line
// about what it does, and OK.
#pragma once

#include <QDialog>

class QPushButton;

namespace kestrane::qt {

class CAboutDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CAboutDialog(QWidget* parent);

    QPushButton* OkButton() const { return m_ok; }

  private:
    QPushButton* m_ok;
};

}  // namespace kestrane::qt
