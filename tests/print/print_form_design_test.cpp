// The form 打印 as designed: the texts the user reads, exactly, and the order
// the Tab key goes in, which the platforms take from the design.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "print/print_dialog.h"

namespace tallyweave::print {
namespace {

using Lines = std::vector<std::string>;

// The captions are compared as one whole map, so a control that is added, removed or renamed in
// the design fails the test just as a changed text does.
TEST(PrintFormDesign, CaptionsAndTextsAreExact) {
  const host::FormDesign& design = PrintFormDesign();
  EXPECT_EQ(design.name, "打印");
  EXPECT_EQ(design.caption, "");
  EXPECT_EQ(design.font_face, "宋体");
  // Keyed by control name: if two controls shared a name, the later caption would replace the
  // earlier one.
  std::map<std::string, std::string> captions;
  for (const host::ControlDesign& control : design.controls) {
    captions[control.name] = control.caption;
  }
  const std::map<std::string, std::string> expected = {
      {"Frame6", "打印范围"},
      {"Frame5", "打印内容"},
      {"Frame4", "份数"},
      {"所有工作薄", "所有工作薄"},
      {"Label8", "（某文件夹下的）"},
      {"选择工作薄", "选择工作薄"},
      {"被选择的工作薄", ""},
      {"浏览", "\uFE55"},
      {"整个工作薄", "整个工作薄"},
      {"选定工作表", "选定工作表"},
      {"Label9", "(表名)"},
      {"指定工作表", "指定工作表"},
      {"Label6", "从:"},
      {"FirstSht", ""},
      {"SpinButton1", ""},
      {"Label7", "到"},
      {"EndSht", ""},
      {"SpinButton2", ""},
      {"Label10", "(位置)"},
      {"Label1", "打印份数："},
      {"份数", "1"},
      {"SpinButton5", ""},
      {"逐份打印", "逐份打印"},
      {"CommandButton1", "预 览"},
      {"CommandButton2", "确 定"},
      {"CommandButton3", "取 消"},
  };
  EXPECT_EQ(captions, expected);
}

TEST(PrintFormDesign, EachContainersControlsStandInTabOrder) {
  // Walking the controls in design order and grouping them by container keeps each container's own
  // sequence, even where the design mixes controls of different containers. Labels are listed too,
  // although they only hold a place in the order.
  std::map<std::string, Lines> order;
  for (const host::ControlDesign& control : PrintFormDesign().controls) {
    order[control.container].push_back(control.name);
  }
  // The empty container name stands for the form itself, which holds the three frames and the
  // three buttons. A container missing from the design would give an empty list here and fail the
  // comparison.
  EXPECT_EQ(order[""], (Lines{"Frame4", "CommandButton2", "CommandButton3", "Frame6",
                              "CommandButton1", "Frame5"}));
  EXPECT_EQ(order["Frame6"],
            (Lines{"选择工作薄", "所有工作薄", "被选择的工作薄", "浏览", "Label8"}));
  EXPECT_EQ(order["Frame4"], (Lines{"Label1", "份数", "逐份打印", "SpinButton5"}));
  EXPECT_EQ(order["Frame5"],
            (Lines{"整个工作薄", "指定工作表", "FirstSht", "SpinButton1", "Label6", "Label7",
                   "EndSht", "SpinButton2", "选定工作表", "Label9", "Label10"}));
}

}  // namespace
}  // namespace tallyweave::print
