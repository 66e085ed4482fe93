#include "app/KestraneDlg.h"

namespace kestrane {
// Placeholder bodies; Repair and Save Script are being written.
void CKestraneDlg::OnRepair() {}
void CKestraneDlg::OnSaveScript() {}
}  // namespace kestrane
