#include "addin/com/command_bars.h"

#include <olectl.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "addin/com/boundary.h"
#include "addin/com/office_interfaces.h"
#include "addin/command_table.h"
#include "host/com/dispatch.h"
#include "host/skip_on_error.h"

namespace tallyweave::com {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kRequirement = "要求：所有工作表的表头行数必须相同";

// The buttons in toolbar order; button N is held in reference N and runs
// command N, whose label is its caption.
struct ButtonFace {
  int face_id;
  std::array<std::string_view, 4> tooltip;  // put together in this order
};

constexpr std::array<ButtonFace, 12> kButtons{{
    {577,
     {"将某一个文件夹或当前文件夹下所有工作薄（可含不同工作表）中各行内容复制到一个自动新建的“合并"
      "表”工作薄（对应工作表）中。",
      kLineBreak, kRequirement}},
    {578,
     {"将当前工作薄中所有工作表各行内容复制一个自动新建的“合并表”工作表中。", kLineBreak,
      kRequirement}},
    {579,
     {"清除当前工作表或当前工作薄中所有工作表的各行内容（表头除外）。", kLineBreak, kRequirement}},
    {486, {"将所选区域按照第一列内容进行汇总求和。"}},
    {523, {"根据所选列标题以下的各行内容拆分为许多工作表。"}},
    {172,
     {"在所选区域第一列各行中查找指定内容，并放置到目标区域中", kLineBreak, kLineBreak,
      "支持模糊查询: ? 代表单个字符，* "
      "代表多个字符；查询结果可放到其它工作表中，但不能跨工作薄。"}},
    {585,
     {" 将某一文件夹或当前文件夹下所有工作薄中的数据汇总求和（单元格对应）到一个自动新建的“汇总表”"
      "工作薄中。"}},
    {583,
     {" 将当前工作薄中所有工作表的数据汇总求和（单元格对应）到一个自动新建的“汇总表”工作表中。"}},
    {296, {" 在当前单元格下隔行插入空行。"}},
    {293, {" 删除当前单元格以下的所有空行和0值行。"}},
    {35, {" 在所选择的表头区域下隔行插入表头。"}},
    {986, {" 批量打印某文件夹或当前文件夹下的所有工作薄。"}},
}};

constexpr int kBarTop = 1;          // msoBarTop
constexpr int kIconAndCaption = 3;  // msoButtonIconAndCaption
constexpr char kToolbarName[] = "duzi";
constexpr char kMenuBarName[] = "worksheet menu bar";
constexpr char kOldToolbarName[] = "薄表操作";

std::string Tooltip(const ButtonFace& button) {
  std::string text;
  for (std::string_view part : button.tooltip) text += part;
  return text;
}

// CommandBars.Item(name) of the application.
Dispatch BarNamed(IDispatch* application, const char* name) {
  Dispatch app(ComPtr<IDispatch>(application), "Application");
  Dispatch bars(ObjectOf(app.Get("CommandBars"), "Application.CommandBars"), "CommandBars");
  // Item is a property with an argument, as in the host's type library.
  return Dispatch(ObjectOf(bars.Get("Item", Variant::Text(name)), "CommandBars.Item"),
                  "CommandBar");
}

}  // namespace

// The events of one button: Click runs the handler of the reference that
// holds the button. The host keeps the sink as long as it likes; the toolbar
// detaches it when the reference lets go of the button.
class ButtonSink final : public IDispatch, private ServerObject {
 public:
  ButtonSink(addin::Connect* target, IUnknown* owner, int handler)
      : target_(target), owner_(owner), handler_(handler) {}

  void Detach() {
    target_ = nullptr;
    owner_ = nullptr;
  }

  // IUnknown. Advise asks for the event interface itself, not only IDispatch.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, kDiidCommandBarButtonEvents)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.Add(); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = refs_.Drop();
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: the host calls events by their dispatch ids.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (count == 0) return S_OK;
    if (names == nullptr || ids == nullptr) return E_POINTER;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (count == 1 && names[0] != nullptr && std::wstring_view(names[0]) == L"Click") {
      ids[0] = kDispidClick;
      return S_OK;
    }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO* exception, UINT*) override {
    return Guarded([&]() -> HRESULT {
      if (id != kDispidClick) return DISP_E_MEMBERNOTFOUND;
      if (params == nullptr || params->rgvarg == nullptr) return E_INVALIDARG;
      // Click(Ctrl, CancelDefault): CancelDefault is the last, so rgvarg[0].
      if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
      // A button that its reference let go of runs nothing.
      if (target_ == nullptr) return S_OK;
      // The command may yield, and the host may unload the add-in meanwhile:
      // this sink and the add-in stay until the command returns.
      const ComPtr<IDispatch> keep_self(this);
      const ComPtr<IUnknown> keep_owner(owner_);
      VARIANT_BOOL* cancel_slot = CancelSlot(params->rgvarg[0]);
      bool cancel_default = cancel_slot != nullptr && *cancel_slot != VARIANT_FALSE;
      const addin::CallResult outcome = target_->ClassicClick(handler_, cancel_default);
      if (!outcome.ok()) return InvokeFailure(outcome.error(), exception);
      if (cancel_slot != nullptr) *cancel_slot = cancel_default ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
  }

 private:
  ~ButtonSink() = default;

  // Where CancelDefault, a Boolean by reference, is to be written; null when
  // the host passed it by value.
  static VARIANT_BOOL* CancelSlot(VARIANT& argument) {
    VARIANT* v = &argument;
    while (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal != nullptr) v = v->pvarVal;
    if (v->vt == (VT_BYREF | VT_BOOL)) return v->pboolVal;
    if (v->vt == VT_BOOL) return &v->boolVal;
    return nullptr;
  }

  addin::Connect* target_;
  IUnknown* owner_;
  int handler_;
  RefCount refs_;
};

CommandBarToolbar::CommandBarToolbar() = default;

CommandBarToolbar::~CommandBarToolbar() {
  for (Reference& reference : references_) Disconnect(reference);
}

IDispatch* CommandBarToolbar::Button(int reference) const {
  if (reference < 1 || reference > static_cast<int>(references_.size())) return nullptr;
  return references_[static_cast<std::size_t>(reference - 1)].button.get();
}

void CommandBarToolbar::Build(host::Application& /*app*/) {
  if (application_ == nullptr) return;
  Dispatch app(ComPtr<IDispatch>(application_), "Application");

  // 1. The worksheet menu bar back to its built-in state.
  skip::Step([&] { BarNamed(application_, kMenuBarName).Call("Reset"); });
  // 2. The bar of earlier versions goes.
  skip::Step([&] { BarNamed(application_, kOldToolbarName).Call("Delete"); });
  // 3. The temporary bar at the top; MenuBar left out.
  ComPtr<IDispatch> bar;
  skip::Assign(bar, [&] {
    Dispatch bars(ObjectOf(app.Get("CommandBars"), "Application.CommandBars"), "CommandBars");
    std::array<NamedArg, 3> arguments{{{"Name", Variant::Text(kToolbarName)},
                                       {"Position", Variant::Int(kBarTop)},
                                       {"Temporary", Variant::Bool(true)}}};
    return ObjectOf(bars.CallNamed("Add", arguments), "CommandBars.Add");
  });
  // 4. The buttons, each stored in its reference.
  const auto commands = addin::Commands();
  for (std::size_t i = 0; i < kButtons.size(); ++i) {
    const ButtonFace& face = kButtons[i];
    const addin::Command& command = commands[i];
    ComPtr<IDispatch> button;
    skip::Assign(button, [&] {
      Dispatch controls(
          ObjectOf(Dispatch(bar, "CommandBar").Get("Controls"), "CommandBar.Controls"),
          "CommandBarControls");
      return ObjectOf(controls.Call("Add"), "CommandBarControls.Add");
    });
    skip::Step(
        [&] { Dispatch(button, "CommandBarButton").Put("FaceId", Variant::Int(face.face_id)); });
    skip::Step(
        [&] { Dispatch(button, "CommandBarButton").Put("Caption", Variant::Text(command.label)); });
    skip::Step([&] {
      Dispatch(button, "CommandBarButton").Put("TooltipText", Variant::Text(Tooltip(face)));
    });
    skip::Step(
        [&] { Dispatch(button, "CommandBarButton").Put("Style", Variant::Int(kIconAndCaption)); });
    skip::Step([&] { Store(command.number, button.get()); });
  }
  // 5. Shown once complete.
  skip::Step([&] { Dispatch(bar, "CommandBar").Put("Visible", Variant::Bool(true)); });
}

void CommandBarToolbar::Store(int number, IDispatch* button) {
  Reference& reference = references_[static_cast<std::size_t>(number - 1)];
  Disconnect(reference);
  if (button == nullptr) return;

  const ComPtr<IConnectionPointContainer> container =
      ComPtr<IDispatch>(button).As<IConnectionPointContainer>(IID_IConnectionPointContainer);
  if (!container) {
    throw host::HostError(host::ErrorKind::kUnsupported, "the button has no events to connect",
                          CONNECT_E_NOCONNECTION);
  }
  ComPtr<IConnectionPoint> point;
  Check(container->FindConnectionPoint(kDiidCommandBarButtonEvents, point.Out()),
        "FindConnectionPoint");
  auto sink = ComPtr<ButtonSink>::Adopt(new ButtonSink(target_, owner_, number));
  DWORD cookie = 0;
  const HRESULT hr = point->Advise(sink.get(), &cookie);
  if (FAILED(hr)) {
    sink->Detach();
    Check(hr, "IConnectionPoint.Advise");
  }
  reference.button = ComPtr<IDispatch>(button);
  reference.point = std::move(point);
  reference.cookie = cookie;
  reference.sink = std::move(sink);
}

void CommandBarToolbar::Disconnect(Reference& reference) {
  if (reference.sink) reference.sink->Detach();
  // The host may be gone already; there is nothing to do about a failure.
  if (reference.point) reference.point->Unadvise(reference.cookie);
  reference = Reference{};
}

}  // namespace tallyweave::com
