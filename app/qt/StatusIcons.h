// The program's icon resources as Qt icons.
#pragma once

#include <QIcon>

#include "services/ReportList.h"

namespace kestrane::qt {

// The icon of resource `id`; loaded once, then shared.
const QIcon& IconFor(IconId id);

}  // namespace kestrane::qt
