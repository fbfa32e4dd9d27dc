#pragma once

// A table for 分类汇总 on the embedded host: `rows` rows of four columns, a
// key (texts and numbers alike, spread over the table so that equal keys are
// far apart), a count, an amount and a remark, on sheet 数据 of a new
// workbook whose second sheet 结果 takes the result. The prompts are
// scripted for the whole table and the seam's call count starts at zero.

#include <memory>
#include <string>

#include "bench/scripted_host.h"
#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"

namespace tallyweave::bench {

struct ClassSumTable : ScriptedHost {
  ClassSumTable(int rows, int groups) {
    const auto workbook = host->NewWorkbook({"数据", "结果"});
    host::Grid grid(rows, 4);
    for (int r = 1; r <= rows; ++r) {
      const int key = static_cast<int>((static_cast<long>(r) * 7919) % groups);
      grid(r, 1) = key % 2 == 0 ? host::Value("客户" + std::to_string(key)) : host::Value(key);
      grid(r, 2) = host::Value(r % 100);
      grid(r, 3) = host::Value(static_cast<double>(r % 997) * 1.25);
      grid(r, 4) = host::Value("备注");
    }
    workbook->Worksheets()->Item(1)->Cells(1, 1)->Resize(rows, 4)->SetValuesAsIs(grid);
    const std::string address = "$A$1:$D$" + std::to_string(rows);
    ui->ExpectInputBox("请选择：分类汇总的区域", "汇总区域", host::Value(address), 8,
                       embedded::Answer::Range(address))
        .ExpectInputBox("请选择：放置结果的目标区域", "目标区域", std::nullopt, 8,
                        embedded::Answer::Range("结果!$A$1"));
    host->calls().Reset();
  }
};

}  // namespace tallyweave::bench
