#pragma once

// What moves with a sheet's rows besides its cells: the references of
// formulas and defined names to the moved rows, merged areas, and the
// elements of the sheet the engine keeps as they came from the file
// (hyperlinks, conditional formats, validations, filters, anchors). Every
// row insertion and deletion of the engine, one row or a batch, calls this
// after it has moved the cells themselves.

#include "host/embedded/model.h"
#include "host/embedded/row_map.h"

namespace tallyweave::embedded {

void MoveRowAnchored(BookData& book, int sheet_index, const RowMap& map);

}  // namespace tallyweave::embedded
