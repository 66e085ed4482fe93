// Base of the Qt dialogs: each draws the state of its window-free logic and
// forwards events to it. After every forwarded event the dialog is redrawn
// from the logic, and closed once the logic has ended it. The controls are
// placed by Qt's layouts.
#pragma once

#include <QDialog>
#include <functional>

#include "app/DialogLogic.h"

namespace kestrane::qt {

class CLogicDialog : public QDialog {
    Q_OBJECT

  public:
    CLogicDialog(CDialogLogic& logic, QWidget* parent);

    // Draws the logic's control state.
    virtual void Redraw() = 0;
    // Runs an event handler of the logic, then redraws or closes.
    void Forward(const std::function<void()>& handler);
    // Escape and the close box.
    void reject() override;

  protected:
    // Writes what the user edited in the controls into the logic; called
    // before every forwarded event.
    virtual void TakeControls() {}
    // The logic's handler of the close box and Escape.
    virtual void OnCloseRequest() = 0;
    // A dialog of fixed size: as large as its layout needs.
    void FixSize();
    // A dialog that may be resized and maximized: it opens at `width` by
    // `height` dialog units of its font (or what its layout needs, if more),
    // never larger than the screen's available area.
    void SetResizableStartSize(int width, int height);

  private:
    void CloseIfEnded();

    CDialogLogic& m_logic;
};

}  // namespace kestrane::qt
