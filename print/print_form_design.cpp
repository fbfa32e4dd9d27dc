// The form 打印 as the user sees it: no caption, 宋体 9 pt (GB2312), three
// frames and three buttons. Places and sizes are points within the control's
// container. Each spin button lies over the right end of its text box, which
// keeps its full width underneath.

#include "print/print_dialog.h"

namespace tallyweave::print {
namespace {

using host::ControlDesign;
using host::ControlKind;

constexpr int kGb2312Charset = 134;

// Fields this does not take, such as bold, tip or value, keep the defaults of ControlDesign. An
// empty container places the control on the form itself. The five numbers are left, top, width,
// height and font size, and the compiler cannot notice two that are swapped. The name must match
// the string the handlers pass to the form, such as 份数 in Copies.
ControlDesign Control(std::string name, ControlKind kind, std::string container,
                      std::string caption, double left, double top, double width, double height,
                      double font_size) {
  ControlDesign control;
  control.name = std::move(name);
  control.kind = kind;
  control.container = std::move(container);
  control.caption = std::move(caption);
  control.left = left;
  control.top = top;
  control.width = width;
  control.height = height;
  control.font_size = font_size;
  return control;
}

// Works on its own copy and returns it, so it can wrap a Control call inside the list. It marks
// 逐份打印 and one option button in each of Frame6 and Frame5, which gives RangeChosen and
// ContentChosen a definite start.
ControlDesign Selected(ControlDesign control) {
  control.value = true;
  return control;
}

ControlDesign SizedToText(ControlDesign control) {
  control.auto_size = true;
  return control;
}

// Two buttons are built ahead of the list because they set fields that Control does not take. As
// an example of the overlaps, FirstSht spans 90 to 120 and SpinButton1 starts at 114, so it covers
// the last 6 points of the box and reaches 4 beyond.
host::FormDesign MakeDesign() {
  using enum ControlKind;
  host::FormDesign form;
  form.name = "打印";
  form.caption = "";
  form.width = 326.25;
  form.height = 226.5;
  form.font_face = "宋体";
  form.font_size = 9;
  form.charset = kGb2312Charset;

  // The box 被选择的工作薄 ends at 78 + 120 = 198, so this button at 190 covers its last 8 points.
  ControlDesign browse = Control("浏览", kCommandButton, "Frame6", "﹕", 190, 42, 10, 15, 5.25);
  browse.bold = true;
  browse.tip = "浏览--选择工作薄";
  ControlDesign preview =
      Control("CommandButton1", kCommandButton, "", "预 览", 12, 192, 48, 24, 10.5);
  preview.italic = true;

  // The dialog's tab order, and each frame's own after it.
  form.controls = {
      Control("Frame4", kFrame, "", "份数", 228, 8, 89, 174, 10.5),
      SizedToText(Control("Label1", kLabel, "Frame4", "打印份数：", 18, 30, 45.8, 9, 9)),
      Control("份数", kTextBox, "Frame4", "1", 18, 54, 48, 15, 9),
      Selected(Control("逐份打印", kCheckBox, "Frame4", "逐份打印", 18, 108, 56.2, 16.5, 9)),
      Control("SpinButton5", kSpinButton, "Frame4", "", 58, 55.5, 10, 12, 9),
      Control("CommandButton2", kCommandButton, "", "确 定", 198, 192, 48, 24, 10.5),
      Control("CommandButton3", kCommandButton, "", "取 消", 268.5, 192, 48, 24, 10.5),
      Control("Frame6", kFrame, "", "打印范围", 10, 8, 210, 78, 10.5),
      Control("选择工作薄", kOptionButton, "Frame6", "选择工作薄", 6, 42, 72.7, 18, 10.5),
      Selected(Control("所有工作薄", kOptionButton, "Frame6", "所有工作薄", 6, 12, 72.8, 18, 10.5)),
      Control("被选择的工作薄", kTextBox, "Frame6", "", 78, 42, 120, 15, 10.5),
      browse,
      Control("Label8", kLabel, "Frame6", "（某文件夹下的）", 72, 16, 96, 12, 10.5),
      preview,
      Control("Frame5", kFrame, "", "打印内容", 10, 98, 210, 84, 10.5),
      Control("整个工作薄", kOptionButton, "Frame5", "整个工作薄", 6, 18, 65.3, 16.5, 9),
      Control("指定工作表", kOptionButton, "Frame5", "指定工作表", 6, 48, 65.3, 16.5, 9),
      Control("FirstSht", kTextBox, "Frame5", "", 90, 48, 30, 15, 9),
      Control("SpinButton1", kSpinButton, "Frame5", "", 114, 48, 10, 15, 9),
      SizedToText(Control("Label6", kLabel, "Frame5", "从:", 72, 50.9, 14.3, 9, 9)),
      SizedToText(Control("Label7", kLabel, "Frame5", "到", 126, 50.9, 9.8, 9, 9)),
      Control("EndSht", kTextBox, "Frame5", "", 138, 48, 30, 15, 9),
      Control("SpinButton2", kSpinButton, "Frame5", "", 162, 48, 10, 15, 9),
      Selected(
          Control("选定工作表", kOptionButton, "Frame5", "选定工作表", 100, 18, 65.3, 16.5, 9)),
      Control("Label9", kLabel, "Frame5", "(表名)", 163, 22, 42, 13, 9),
      Control("Label10", kLabel, "Frame5", "(位置)", 174, 50, 40, 12, 9),
  };
  return form;
}

}  // namespace

// Built at the first call and kept until the program ends, so the reference stays valid and
// callers share one unchanging design.
const host::FormDesign& PrintFormDesign() {
  static const host::FormDesign design = MakeDesign();
  return design;
}

}  // namespace tallyweave::print
