#include "app/KestraneDlg.h"

namespace kestrane {
// Placeholder body; the category and protocol analysis is being written.
void CKestraneDlg::AnalyzeCategoriesProtocols() {}
}  // namespace kestrane
