#include "app/KestraneDlg.h"

namespace kestrane {
// Placeholder bodies; backup and restore are being written.
void CKestraneDlg::OnDatabaseBackup() {}
void CKestraneDlg::OnDatabaseRestore() {}
}  // namespace kestrane
