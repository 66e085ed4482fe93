// Base of the window-free logic of a modal dialog. The logic holds the state of
// the dialog's controls and handles their events; a view draws that state and
// forwards events, and closes its window once the logic has ended the dialog.
#pragma once

namespace kestrane {

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

class CDialogLogic {
  public:
    virtual ~CDialogLogic() = default;

    bool Ended() const { return m_ended; }
    int EndResult() const { return m_result; }
    // Called by a view before each showing.
    void Restart() {
        m_ended = false;
        m_result = 0;
    }

  protected:
    void EndDialog(int result) {
        m_ended = true;
        m_result = result;
    }

  private:
    bool m_ended = false;
    int m_result = 0;
};

}  // namespace kestrane
