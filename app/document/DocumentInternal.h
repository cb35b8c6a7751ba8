// Helpers shared by the document's source files; not for other folders.
#pragma once

#include "core/WaitCursor.h"

namespace docinternal {

using ::WaitCursor;

} // namespace docinternal
