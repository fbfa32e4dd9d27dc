#pragma once

// The command procedures, one unit each under commands/. Each runs one
// command to its end on the host it is given; a failure that the command does
// not skip leaves it as a HostError.

#include "host/host.h"

namespace tallyweave::commands {

// 多表合并: the rows of every worksheet of the active workbook, without
// duplicates, into the last worksheet "合并表".
//
// Asks for the header count first; a cancel ends it with nothing changed.
// Unless the last worksheet is "合并表", a copy of the first worksheet is put
// last under that name. Then, sheet by sheet, every row below the header goes
// in below the table unless one of its data rows reads the same over the
// sheet's columns (merge/row_text.h), and the table gets its borders and row
// heights. Stops at the first failure; what was done before it stays.
void MergeSheets(host::Application& app, host::Platform& platform);

// 多表汇总: the numbers of every worksheet of the active workbook, added up
// position by position inside the used ranges, into the last worksheet
// "汇总表", made from a copy of the first worksheet with its numbers emptied.
// Skips every step the host refuses; asks nothing and saves nothing.
void SumSheetsCells(host::Application& app, host::Platform& platform);

// 分类汇总: for each distinct first-column value of a chosen table, in the
// order of first occurrence, one row of that value and the sums of the number
// cells of its rows, written at a chosen target and bordered (sum/class_sum.cpp).
void ClassSum(host::Application& app, host::Platform& platform);

// 清除数据: the rows below the header, of the active sheet or of every worksheet.
void ClearData(host::Application& app, host::Platform& platform);

// 多薄合并: the rows of every workbook of a folder, without duplicates, into a new workbook
// "合并表" beside them, made from the active workbook's copy or the first of a picked folder's,
// left open and unsaved; failing steps are passed over.
void MergeWorkbooks(host::Application& app, host::Platform& platform);

// 多薄汇总: the numbers of every workbook of a folder, added up cell by cell
// into a copy of a template workbook, "汇总表" in that folder, left open and
// unsaved. Skips every step the host refuses.
void SumBooksCells(host::Application& app, host::Platform& platform);

// 拆分表格: the rows below a chosen column title, each to a worksheet named after its
// value in that column, made on first use with a copy of the title rows (rows/split_by_column.cpp).
void SplitByColumn(host::Application& app, host::Platform& platform);

// 选择查询: the rows of a chosen range whose first value matches a wildcard pattern,
// one under another at a chosen target (rows/select_lookup.cpp).
void SelectLookup(host::Application& app, host::Platform& platform);

// 插入空行: an empty row above every row below the active cell whose cell in the
// active cell's column holds a value (rows/insert_null_rows.cpp).
void InsertNullRows(host::Application& app, host::Platform& platform);

// 删除空行: after a confirmation, every row from the active cell's row down whose cell
// in the active cell's column is blank or zero (rows/delete_null_rows.cpp).
void DeleteNullRows(host::Application& app, host::Platform& platform);

// 插入表头: a copy of a chosen header block above every row of the table below its
// first data row (rows/insert_heads.cpp).
void InsertHeads(host::Application& app, host::Platform& platform);

}  // namespace tallyweave::commands
