#pragma once

// The embedded host's print jobs on the system: each job's sheets are
// written as a workbook of their own into a temporary folder, LibreOffice
// (headless) lays that workbook out as a PDF, and the PDF goes to the
// printing service (CUPS, through lp, with the copies and the collation of
// the job), or into a folder of PDF files. A preview writes the PDF of what
// would print and a PNG picture of each page into a preview folder. The
// temporary files go when the job is done; the workbooks' own files are only
// ever read.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/embedded/printer.h"
#include "spool/temp_folder.h"
#include "store/xlsx_store.h"

namespace tallyweave::spool {

// The programs, by name on PATH or by path.
struct Programs {
  std::string office = "soffice";  // LibreOffice
  std::string lp = "lp";           // CUPS
  std::string pdfinfo = "pdfinfo";
  std::string pdftoppm = "pdftoppm";
  std::string pdfunite = "pdfunite";
  std::string pdfseparate = "pdfseparate";
};

struct PrintingOptions {
  // Prints go into PDF files in this folder rather than to a printer: one
  // file per job, its pages repeated for the copies as a printer would
  // print them (the whole set again when collated, each page again when not).
  std::optional<std::filesystem::path> pdf_folder = std::nullopt;
  std::optional<std::string> queue = std::nullopt;  // lp's destination; none: the system's default
  // Where previews go; none: a new folder in the temporary folder, made at
  // the first preview and kept.
  std::optional<std::filesystem::path> preview_folder = std::nullopt;
  Programs programs = {};
};

// What became of one job.
struct Printed {
  std::string workbook;
  std::vector<std::string> sheets = {};
  int pages = 0;  // of one copy
  int copies = 1;
  bool collate = true;
  bool preview = false;
  std::vector<std::filesystem::path> files = {};  // the PDF (and the pages' pictures) written
  std::string request = {};                       // lp's answer, for a job sent to a printer
};

// LibreOffice run headless with a profile of its own, made at its first use
// and removed with it, so that it neither meets nor changes the user's own.
class Office {
 public:
  explicit Office(std::string program = "soffice") : program_(std::move(program)) {}

  // The PDF of `workbook` (a file LibreOffice reads), written into `folder`
  // with the workbook's stem and the extension .pdf.
  std::filesystem::path ToPdf(const std::filesystem::path& workbook,
                              const std::filesystem::path& folder);

 private:
  std::string program_;
  std::unique_ptr<TempFolder> profile_;
};

// The number of pages of a PDF file.
int PageCount(const std::filesystem::path& pdf, const std::string& pdfinfo = "pdfinfo");

class SystemPrinter : public embedded::Printer {
 public:
  explicit SystemPrinter(PrintingOptions options);

  void Print(const embedded::PrintJob& job) override;

  // What is missing for printing (or, with `preview`, for previewing) with
  // these options: one text per program, naming the package to install.
  std::vector<std::string> Missing(bool preview) const;

  const std::vector<Printed>& printed() const { return printed_; }
  // The jobs that failed, each as the error it failed with. A command that
  // goes on past a failed print (the print run does) leaves it here to tell.
  const std::vector<std::string>& failures() const { return failures_; }
  // The folder previews went to; none before the first preview.
  const std::optional<std::filesystem::path>& preview_folder() const { return preview_folder_; }

 private:
  std::filesystem::path Render(const embedded::PrintJob& job, const TempFolder& work);
  void Preview(const std::filesystem::path& pdf, Printed& printed);
  void ToPdfFolder(const std::filesystem::path& pdf, const TempFolder& work, Printed& printed);
  void ToQueue(const std::filesystem::path& pdf, Printed& printed);

  PrintingOptions options_;
  // Writes each job's workbook as a real file, whatever store the host
  // reads its workbooks from: LibreOffice reads that file.
  store::XlsxStore files_;
  Office office_;
  std::optional<std::filesystem::path> preview_folder_;
  std::vector<Printed> printed_;
  std::vector<std::string> failures_;
};

// The text that a program of `programs` is missing: what it is for and the
// Debian package that brings it.
std::string MissingProgramText(const Programs& programs, const std::string& program);

}  // namespace tallyweave::spool
