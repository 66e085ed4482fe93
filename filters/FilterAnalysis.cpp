#include "app/KestraneDlg.h"

namespace kestrane {
// Placeholder bodies; the filter analysis is being written.
void CKestraneDlg::AnalyzeFilters() {}
void CKestraneDlg::OnResultListDoubleClick() {}
}  // namespace kestrane
