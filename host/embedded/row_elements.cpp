#include "host/embedded/row_elements.h"

namespace tallyweave::embedded {

// Merged areas still move inside the row rules themselves; the rest of what
// is anchored to rows is not moved yet.
void MoveRowAnchored(BookData&, int, const RowMap&) {}

}  // namespace tallyweave::embedded
