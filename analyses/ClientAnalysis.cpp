#include "app/KestraneDlg.h"

namespace kestrane {
// Placeholder body; the client analysis is being written.
void CKestraneDlg::AnalyzeClients() {}
}  // namespace kestrane
