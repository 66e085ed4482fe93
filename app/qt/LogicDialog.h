// Base of the Qt dialogs: each draws the state of its window-free logic and
// forwards events to it. After every forwarded event the dialog is redrawn
// from the logic, and closed once the logic has ended it.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "app/DialogLogic.h"
#include "app/qt/Anchors.h"
#include "app/qt/DialogUnits.h"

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
    // Lays the dialog out at `width` by `height` dialog units, fixed size.
    void SetTemplateSize(int width, int height);
    // Opens the dialog at `width` by `height` dialog units, the smallest it
    // gets; it may be resized and maximized, its controls placed by Anchors().
    void SetResizableTemplateSize(int width, int height);
    CAnchors& Anchors() { return *m_anchors; }
    const CDialogUnits& Units() const { return m_units; }
    void resizeEvent(QResizeEvent* event) override;

  private:
    void CloseIfEnded();

    CDialogLogic& m_logic;
    CDialogUnits m_units;
    std::unique_ptr<CAnchors> m_anchors;
};

}  // namespace kestrane::qt
