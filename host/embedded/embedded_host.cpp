/*
 * Puts a host that runs inside the process behind the host interfaces, with extra controls for the
 * code that embeds it. The application, the platform and the workbooks it makes share one engine
 * core, and nearly every method here reads or changes that core directly. Methods given a workbook
 * first go through Impl::BookOf to reach the engine's own book. CallCounts, kept by the core, adds
 * up its per-site counters whenever it is asked.
 */
#include "host/embedded/embedded_host.h"

#include <stdexcept>

#include "host/embedded/engine.h"
#include "host/sheet_names.h"

namespace tallyweave::embedded {

using host::ErrorKind;
using host::HostError;
using host::SheetNameFault;

// --- CallCounts ------------------------------------------------------------

const std::map<std::string, std::uint64_t>& CallCounts::All() const {
  // Rebuilt from the sites on each call, with sites of the same name added together. The returned
  // reference is to this one map, so a later call changes what an earlier caller sees.
  by_name_.clear();
  for (const auto& [name, count] : by_site_) by_name_[name] += count;
  return by_name_;
}

std::uint64_t CallCounts::Of(const std::string& operation) const {
  std::uint64_t total = 0;
  for (const auto& [name, count] : by_site_) {
    if (operation == name) total += count;
  }
  return total;
}

std::uint64_t CallCounts::Total() const {
  std::uint64_t total = 0;
  for (const auto& entry : by_site_) total += entry.second;
  return total;
}

// --- EmbeddedHost ----------------------------------------------------------

struct EmbeddedHost::Impl {
  explicit Impl(EmbeddedOptions options)
      : core(std::make_shared<engine::Core>(std::move(options))),
        application(engine::MakeApplication(core)),
        platform(engine::MakePlatform(core)) {}

  std::shared_ptr<engine::Book> BookOf(host::Workbook& workbook) const {
    // A workbook from another implementation of the interface fails the cast and is refused with
    // kInvalidArgument, before anything is touched.
    auto* impl = dynamic_cast<engine::WorkbookImpl*>(&workbook);
    if (impl == nullptr) throw HostError(ErrorKind::kInvalidArgument, "不是本宿主的工作簿");
    return impl->Lock();
  }

  engine::CorePtr core;
  std::shared_ptr<host::Application> application;
  std::unique_ptr<host::Platform> platform;
};

EmbeddedHost::EmbeddedHost(EmbeddedOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

// Handles the commands keep may hold the engine beyond the host, but no
// thread reads ahead for it once the host is gone.
EmbeddedHost::~EmbeddedHost() { impl_->core->read_ahead.reset(); }

std::shared_ptr<host::Application> EmbeddedHost::application() { return impl_->application; }

host::Platform& EmbeddedHost::platform() { return *impl_->platform; }

host::WorkbookPtr EmbeddedHost::NewWorkbook(const std::vector<std::string>& sheet_names) {
  return engine::MakeWorkbook(impl_->core, impl_->core->NewBook(sheet_names));
}

void EmbeddedHost::AddChartSheet(host::Workbook& workbook, const std::string& name) {
  std::shared_ptr<engine::Book> book = impl_->BookOf(workbook);
  // Both name checks come before the sheet is built, so a refused name leaves the book as it was.
  if (std::optional<std::string> fault = SheetNameFault(name)) {
    throw HostError(ErrorKind::kNameRefused, "工作表名“" + name + "”不可用：" + *fault);
  }
  if (impl_->core->NameTaken(*book, name, -1)) {
    throw HostError(ErrorKind::kNameRefused, "工作表名“" + name + "”已被使用");
  }
  SheetData chart;
  chart.name = name;
  chart.kind = SheetKind::kChart;
  // The index equals the current number of sheets, which places the chart sheet after the last
  // one.
  impl_->core->InsertSheet(*book, static_cast<int>(book->data.sheets.size()), std::move(chart),
                           Area{});
}

void EmbeddedHost::SetVersion(std::string version) {
  // The setters write into the core's options, which the application and the platform share,
  // rather than into a copy held here.
  impl_->core->options.version = std::move(version);
}

void EmbeddedHost::SetUi(std::shared_ptr<Ui> ui) { impl_->core->options.ui = std::move(ui); }
void EmbeddedHost::SetForms(std::shared_ptr<host::Forms> forms) {
  impl_->core->options.forms = std::move(forms);
}

void EmbeddedHost::SetYieldHook(std::function<void()> hook) {
  impl_->core->yield_hook = std::move(hook);
}

bool EmbeddedHost::screen_updating() const { return impl_->core->screen_updating; }

bool EmbeddedHost::visible() const { return impl_->core->visible; }

bool EmbeddedHost::copy_mode() const { return impl_->core->copied.has_value(); }

void EmbeddedHost::EndCopyMode() { impl_->core->EndCopyMode(); }

CallCounts& EmbeddedHost::calls() { return impl_->core->calls; }

const std::vector<std::string>& EmbeddedHost::print_log() const { return impl_->core->print_log; }

// The pointer from BookOf is released on return, so the reference lasts only while something else
// keeps the book alive.
const BookData& EmbeddedHost::data(host::Workbook& workbook) const {
  return impl_->BookOf(workbook)->data;
}

// Lets the caller change the book's data in place, then drops what was derived from it. Contents
// may change freely, but a different number of sheets ends in std::logic_error.
void EmbeddedHost::Edit(host::Workbook& workbook, const std::function<void(BookData&)>& edit) {
  std::shared_ptr<engine::Book> book = impl_->BookOf(workbook);
  size_t sheets = book->data.sheets.size();
  edit(book->data);
  if (book->data.sheets.size() != sheets) {
    throw std::logic_error("EmbeddedHost::Edit: sheets may not be added or removed");
  }
  // Keeps at least one entry in the format list, even if the edit emptied it.
  if (book->data.formats.empty()) book->data.formats.push_back(Format{});
  // The format table and whatever the slots remember were built from the data before the edit, so
  // they are reset here rather than left to disagree with it.
  book->formats = FormatTable{};
  ++book->sheets_version;  // the edit may have made a worksheet a chart, or back
  for (engine::SheetSlot& slot : book->slots) slot.Forget();
}

bool EmbeddedHost::changed(host::Workbook& workbook) const {
  return impl_->BookOf(workbook)->changed;
}

void EmbeddedHost::EndReadAhead() {
  // Does nothing when there is no read-ahead; otherwise the object stays in place, unlike in the
  // destructor, which destroys it.
  if (impl_->core->read_ahead) impl_->core->read_ahead->Discard();
}

}  // namespace tallyweave::embedded
