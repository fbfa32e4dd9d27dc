/*
 * Takes one job through a chain of outside programs. Print has the sheets rendered to a PDF,
 * counts its pages, then hands it to exactly one of Preview, ToPdfFolder or ToQueue. One Printed
 * record goes along, gathering the page count and the files or lp's answer, and joins printed_
 * only when the whole chain succeeds. The working files live in a TempFolder that ends with the
 * job, so output meant to last is copied out first. A HostError from the chain is reworded with
 * the workbook's name, noted in failures_ and thrown on.
 */
#include "spool/system_printer.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "host/host_error.h"
#include "spool/process.h"

namespace tallyweave::spool {
namespace {

namespace fs = std::filesystem;
using host::ErrorKind;
using host::HostError;

std::string Quoted(const std::string& text) { return "“" + text + "”"; }

// A program's own words, after ours: its last lines, without the blank ones.
std::string Said(const Finished& finished) {
  // Standard output is used only when standard error is wholly empty. A standard error of nothing
  // but newlines is trimmed away below and gives the exit status instead.
  std::string said = finished.err.empty() ? finished.out : finished.err;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) {
    said.pop_back();
  }
  if (said.size() > 600) said = "…" + said.substr(said.size() - 600);
  if (said.empty()) return "（退出状态 " + std::to_string(finished.status) + "）";
  return "（" + said + "）";
}

// A path as a file URL, which is how LibreOffice takes its profile folder.
std::string FileUrl(const fs::path& path) {
  // Works on bytes, not characters: a space becomes %20, and a byte 0xE4 of a UTF-8 name becomes
  // %E4. The loop variable is unsigned so that bytes from 0x80 up index kHex correctly.
  static const char* const kHex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path.string()) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

// Throws only when the program is not there. A run that ended with a failing status is returned
// like any other, so the caller has to check status itself. argv[0] must be the name as `programs`
// spells it, or the error names the wrong package.
Finished MustRun(const Programs& programs, const std::vector<std::string>& argv) {
  std::optional<Finished> finished = Run(argv);
  if (!finished) throw HostError(ErrorKind::kNotAvailable, MissingProgramText(programs, argv[0]));
  return *finished;
}

// A name in `folder` that no file has yet: the stem itself, else the stem
// with " (2)", " (3)", ...; the pictures of a preview's pages take the same
// stem, so their first one must be free too.
std::string FreeStem(const fs::path& folder, const std::string& stem, bool with_pictures) {
  for (int n = 1;; ++n) {
    std::string candidate = n == 1 ? stem : stem + " (" + std::to_string(n) + ")";
    std::error_code error;
    bool taken = fs::exists(folder / (candidate + ".pdf"), error) ||
                 (with_pictures && fs::exists(folder / (candidate + "-1.png"), error));
    if (!taken) return candidate;
  }
}

// "a/Budget.v2.xlsx" gives "Budget.v2": folders and the last extension go.
std::string StemOf(const std::string& workbook) {
  std::string stem = fs::path(workbook).stem().string();
  return stem.empty() ? workbook : stem;
}

}  // namespace

// Matches against the configured names, so a program given by path is recognised too. Whatever is
// neither office nor lp is taken for one of the PDF tools.
std::string MissingProgramText(const Programs& programs, const std::string& program) {
  if (program == programs.office) {
    return "找不到 LibreOffice（" + program +
           "）：打印和预览要用它把工作表排成页面。请安装 libreoffice-calc-nogui"
           "（apt-get install --no-install-recommends libreoffice-calc-nogui，或运行 "
           "tools/setup.sh）";
  }
  if (program == programs.lp) {
    return "找不到 " + program +
           "：打印到打印机要用 CUPS 的 lp。请安装 cups-client（apt-get install cups-client），"
           "或用 --pdf 文件夹 打印成 PDF 文件";
  }
  return "找不到 " + program +
         "：打印和预览要用它处理 PDF 文件。请安装 poppler-utils（apt-get install poppler-utils）";
}

fs::path Office::ToPdf(const fs::path& workbook, const fs::path& folder) {
  // Made once and used again by later conversions, for as long as this Office lives.
  if (!profile_) profile_ = std::make_unique<TempFolder>("tallyweave-office-");
  Finished finished = MustRun(
      Programs{.office = program_},
      {program_, "-env:UserInstallation=" + FileUrl(profile_->path() / "profile"), "--headless",
       "--invisible", "--nologo", "--norestore", "--nodefault", "--nolockcheck", "--convert-to",
       "pdf", "--outdir", folder.string(), workbook.string()});
  // The converter picks the output name itself, from the input's stem: printed.xlsx gives
  // printed.pdf.
  fs::path pdf = folder / (workbook.stem().string() + ".pdf");
  std::error_code error;
  // LibreOffice's status says little: a file it could not convert may still
  // end with 0, so the PDF it should have written is what counts.
  if (finished.status != 0 || !fs::is_regular_file(pdf, error)) {
    throw HostError(ErrorKind::kHost, "LibreOffice 未能把工作表排成 PDF" + Said(finished));
  }
  return pdf;
}

int PageCount(const fs::path& pdf, const std::string& pdfinfo) {
  Finished finished = MustRun(Programs{.pdfinfo = pdfinfo}, {pdfinfo, pdf.string()});
  if (finished.status != 0) throw HostError(ErrorKind::kFile, "无法读取 PDF" + Said(finished));
  std::istringstream lines(finished.out);
  for (std::string line; std::getline(lines, line);) {
    // The rest of the line is padded with spaces, which stoi skips: "Pages:    12" gives 12.
    if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
  }
  throw HostError(ErrorKind::kFile, "PDF 中没有页数" + Said(finished));
}

// office_ reads options_, not the parameter, which has been moved from by then. This relies on
// options_ being declared before office_ in the class.
SystemPrinter::SystemPrinter(PrintingOptions options)
    : options_(std::move(options)), office_(options_.programs.office) {}

std::vector<std::string> SystemPrinter::Missing(bool preview) const {
  const Programs& p = options_.programs;
  std::vector<std::string> wanted{p.office, p.pdfinfo};
  if (preview) {
    wanted.push_back(p.pdftoppm);
  } else if (options_.pdf_folder) {
    // Whether pages must be split depends on a job's collation, which is not known here, so both
    // tools are asked for.
    wanted.push_back(p.pdfunite);
    wanted.push_back(p.pdfseparate);
  } else {
    wanted.push_back(p.lp);
  }
  std::vector<std::string> missing;
  for (const std::string& program : wanted) {
    if (!Found(program)) missing.push_back(MissingProgramText(p, program));
  }
  return missing;
}

// The PDF is written into `work` as well, so it lasts only as long as that folder does.
fs::path SystemPrinter::Render(const embedded::PrintJob& job, const TempFolder& work) {
  // A name of our own for the copy: LibreOffice sees no name of the user's.
  fs::path copy = work.path() / "printed.xlsx";
  files_.Save(job.printed, copy.string());
  return office_.ToPdf(copy, work.path());
}

void SystemPrinter::Print(const embedded::PrintJob& job) {
  Printed printed{.workbook = job.workbook,
                  .copies = job.copies,
                  .collate = job.collate,
                  .preview = job.preview};
  for (const embedded::SheetData& sheet : job.printed.sheets) printed.sheets.push_back(sheet.name);
  if (job.copies < 1) throw HostError(ErrorKind::kInvalidArgument, "份数须是 1 或更大");
  try {
    // Declared inside the try, so the folder is removed on success and on failure alike, before
    // the handler below runs.
    TempFolder work("tallyweave-print-");
    fs::path pdf = Render(job, work);
    // Must come before ToPdfFolder, which loops over this count when the copies are not collated.
    printed.pages = PageCount(pdf, options_.programs.pdfinfo);
    if (job.preview) {
      Preview(pdf, printed);
    } else if (options_.pdf_folder) {
      ToPdfFolder(pdf, work, printed);
    } else {
      ToQueue(pdf, printed);
    }
  } catch (const HostError& error) {
    // The kind is carried over, so a caller can still tell a missing program from an unreadable
    // file.
    HostError failed(error.kind(), (job.preview ? "预览" : "打印") + Quoted(job.workbook) +
                                       "失败：" + error.what());
    failures_.push_back(failed.what());
    throw failed;
  }
  printed_.push_back(std::move(printed));
}

void SystemPrinter::Preview(const fs::path& pdf, Printed& printed) {
  if (!preview_folder_) {
    if (options_.preview_folder) {
      preview_folder_ = *options_.preview_folder;
    } else {
      // Keep stops the temporary object from deleting the folder at the end of this statement. The
      // path is then remembered, so later previews share the folder.
      preview_folder_ = TempFolder("tallyweave-preview-").Keep();
    }
  }
  const fs::path& folder = *preview_folder_;
  std::string stem = FreeStem(folder, StemOf(printed.workbook), true);
  fs::path kept = folder / (stem + ".pdf");
  fs::copy_file(pdf, kept);
  printed.files.push_back(kept);
  // The last argument is a prefix, to which pdftoppm adds "-1.png" and so on.
  Finished pictures = MustRun(options_.programs, {options_.programs.pdftoppm, "-png", "-r", "96",
                                                  pdf.string(), (folder / stem).string()});
  if (pictures.status != 0) {
    throw HostError(ErrorKind::kHost, "无法画出预览的页面" + Said(pictures));
  }
  // pdftoppm numbers the pages with as many digits as the last one has.
  std::vector<fs::path> pages;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    // Takes the stem, a dash, digits alone and ".png". For the stem "Plan", "Plan-1.png" passes:
    // the first non-digit after the dash is at 6, which is its length 10 less 4. "Plan-1-2.png"
    // does not.
    if (name.size() > stem.size() + 5 && name.rfind(stem + "-", 0) == 0 &&
        entry.path().extension() == ".png" &&
        name.find_first_not_of("0123456789", stem.size() + 1) == name.size() - 4) {
      pages.push_back(entry.path());
    }
  }
  // Equal digit counts make the order of names the order of pages: 02 sorts before 10.
  std::sort(pages.begin(), pages.end());
  printed.files.insert(printed.files.end(), pages.begin(), pages.end());
}

void SystemPrinter::ToPdfFolder(const fs::path& pdf, const TempFolder& work, Printed& printed) {
  const Programs& p = options_.programs;
  std::vector<std::string> unite{p.pdfunite};
  // For 3 pages and 2 copies, collated lists the whole PDF twice (1 2 3 1 2 3); otherwise each
  // page's file is listed twice (1 1 2 2 3 3).
  if (printed.collate) {
    for (int copy = 0; copy < printed.copies; ++copy) unite.push_back(pdf.string());
  } else {
    fs::path pattern = work.path() / "page-%d.pdf";
    Finished split = MustRun(p, {p.pdfseparate, pdf.string(), pattern.string()});
    if (split.status != 0) throw HostError(ErrorKind::kHost, "无法拆分 PDF 的页面" + Said(split));
    for (int page = 1; page <= printed.pages; ++page) {
      fs::path one = work.path() / ("page-" + std::to_string(page) + ".pdf");
      for (int copy = 0; copy < printed.copies; ++copy) unite.push_back(one.string());
    }
  }
  fs::path all = work.path() / "copies.pdf";
  // Only the program's name and one source: a single collated copy, or one page once. There is
  // nothing to join.
  if (unite.size() == 2) {
    fs::copy_file(unite[1], all);
  } else {
    // pdfunite takes its last argument as the output, so this goes after all the sources.
    unite.push_back(all.string());
    Finished united = MustRun(p, unite);
    if (united.status != 0) throw HostError(ErrorKind::kHost, "无法合成各份的 PDF" + Said(united));
  }
  const fs::path& folder = *options_.pdf_folder;
  fs::path target = folder / (FreeStem(folder, StemOf(printed.workbook), false) + ".pdf");
  std::error_code error;
  // copy_file without options refuses an existing target, so a file that appeared since FreeStem
  // looked is reported, not overwritten.
  fs::copy_file(all, target, error);
  if (error) {
    throw HostError(ErrorKind::kFile, "无法写入 " + target.string() + "：" + error.message());
  }
  printed.files.push_back(target);
}

void SystemPrinter::ToQueue(const fs::path& pdf, Printed& printed) {
  const Programs& p = options_.programs;
  std::vector<std::string> argv{p.lp};
  if (options_.queue) {
    argv.push_back("-d");
    argv.push_back(*options_.queue);
  }
  // The workbook's name is only the job's title. "--" ends the options, so what follows is read as
  // a file.
  argv.insert(argv.end(), {"-n", std::to_string(printed.copies), "-o",
                           printed.collate ? "collate=true" : "collate=false", "-t",
                           printed.workbook, "--", pdf.string()});
  Finished sent = MustRun(p, argv);
  if (sent.status != 0) throw HostError(ErrorKind::kHost, "打印服务没有接受" + Said(sent));
  std::string request = sent.out;
  while (!request.empty() && (request.back() == '\n' || request.back() == ' ')) request.pop_back();
  printed.request = request;
}

}  // namespace tallyweave::spool
