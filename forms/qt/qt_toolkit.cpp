#include "forms/qt/qt_toolkit.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <cmath>

#include "forms/runtime.h"
#include "platform/paths.h"
#include "qt_canvas.h"
#include "qt_icon.h"
#include "qt_pictures.h"
#include "qt_root_quiet.h"

namespace forms::qt {

std::unique_ptr<Form> MakeQtForm(QtToolkit& toolkit, const FormSpec& spec);

namespace {

std::function<void()>& IconUnloaded() {
  static std::function<void()> fn = [] { QTimer::singleShot(0, [] { QCoreApplication::exit(0); }); };
  return fn;
}

QtFileDialog::Chooser& TestChooser() {
  static QtFileDialog::Chooser chooser;
  return chooser;
}

double LogicalDpiX() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr && screen->logicalDotsPerInchX() > 0 ? screen->logicalDotsPerInchX() : 96.0;
}

double LogicalDpiY() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
}

// Offers what the filter entry in force offers: for programs, every
// executable file.
class OfferedFiles : public QSortFilterProxyModel {
 public:
  explicit OfferedFiles(FilterEntry entry) : entry_(std::move(entry)) {}

  void SetEntry(FilterEntry entry) {
    entry_ = std::move(entry);
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    QModelIndex index = sourceModel()->index(row, 0, parent);
    QFileInfo info(index.data(QFileSystemModel::FilePathRole).toString());
    if (info.isDir()) return true;
    return FilterOffers(entry_, info.fileName().toStdString(), info.isExecutable());
  }

 private:
  FilterEntry entry_;
};

}  // namespace

QtToolkit::QtToolkit() {
  QApplication::setQuitOnLastWindowClosed(false);
  SetRunTimeErrorReporter([](const std::string& message) {
    // One box at a time: a fault met at every event (a settings file that
    // cannot be read, seen at each click) would otherwise pile up a box per
    // event. While the box is open a new report only takes its place in it.
    static QPointer<QMessageBox> open_box;
    const QString text = QString::fromStdString(message);
    if (open_box) {
      open_box->setText(text);
      return;
    }
    // open(), not exec(): the event loop keeps running while the box is up.
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Quillet"), text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    open_box = box;
    box->open();
  });
}

std::unique_ptr<Form> QtToolkit::CreateForm(const FormSpec& spec) { return MakeQtForm(*this, spec); }

std::unique_ptr<FileDialog> QtToolkit::CreateFileDialog(Form& owner) {
  return std::make_unique<QtFileDialog>(WindowOf(owner));
}

// A fixed 1440 / logical DPI: the device pixel ratio scales the pixels, so
// the physical DPI must not enter (it gave 15.009 instead of 15).
double QtToolkit::TwipsPerPixelX() const { return 1440.0 / LogicalDpiX(); }
double QtToolkit::TwipsPerPixelY() const { return 1440.0 / LogicalDpiY(); }

int QtToolkit::ScreenWidth() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  int pixels = screen != nullptr ? screen->geometry().width() : 1024;
  return static_cast<int>(std::lround(pixels * TwipsPerPixelX()));
}

int QtToolkit::ScreenHeight() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  int pixels = screen != nullptr ? screen->geometry().height() : 768;
  return static_cast<int>(std::lround(pixels * TwipsPerPixelY()));
}

void QtToolkit::BeginStart() {
  HoldUntilFirstTurn();
  BeginDrawingIcon();
  BeginTrayQuestion();
  BeginQuietRoot();
}

void QtToolkit::EndStart() {
  EndDrawingIcon();
  EndTrayQuestion();
  EndQuietRoot();
}

void QtToolkit::SetOnIconFormUnloaded(std::function<void()> fn) { IconUnloaded() = std::move(fn); }

void QtToolkit::IconFormUnloaded() {
  if (IconUnloaded()) IconUnloaded()();
}

void QtFileDialog::SetChooserForTests(Chooser fn) { TestChooser() = std::move(fn); }

// The non-native dialog: the file system model lets through what the entry
// in force names (Qt reads the patterns from the label's brackets) and the
// proxy hides what the entry does not offer, such as a file without an
// execute bit under "Programs (*)".
std::optional<std::string> QtFileDialog::RunOpenDialog(const FileRequest& request) {
  QFileDialog dialog(owner_, QString::fromStdString(request.title), QString::fromStdString(request.folder));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  auto* offered = new OfferedFiles(request.filter);
  dialog.setProxyModel(offered);
  QStringList labels;
  for (const FilterEntry& entry : request.entries) labels << QString::fromStdString(entry.label);
  if (!labels.isEmpty()) dialog.setNameFilters(labels);
  QObject::connect(&dialog, &QFileDialog::filterSelected, offered, [offered, &request, labels](const QString& label) {
    qsizetype index = labels.indexOf(label);
    if (index >= 0) offered->SetEntry(request.entries[static_cast<std::size_t>(index)]);
  });
  dialog.setWindowModality(Qt::ApplicationModal);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    return dialog.selectedFiles().front().toStdString();
  }
  return std::nullopt;
}

void QtFileDialog::ShowOpen() {
  std::vector<std::string> extensions{"wav"};
  std::string sound_folder;
  if (platform::HasBackend() && platform::CurrentBackend().sound != nullptr) {
    extensions = platform::CurrentBackend().sound->PlayableExtensions();
    sound_folder = platform::CurrentBackend().sound->SoundFolder();
  }
  std::vector<FilterEntry> entries = OfferedEntries(Filter, extensions);
  FileRequest request;
  request.title = DialogTitle;
  if (!entries.empty()) request.filter = entries.front();
  request.entries = entries;
  const bool programs = !entries.empty() && entries.front().programs;
  request.folder = StartFolder(InitDir, FileName, programs, sound_folder);
  std::optional<std::string> chosen;
  if (TestChooser()) {
    chosen = TestChooser()(request);
  } else {
    chosen = RunOpenDialog(request);
  }
  if (!chosen) return;  // cancelled: FileName and FileTitle stay
  FileChoice choice = MapChosenFile(entries.empty() ? nullptr : &entries.front(), *chosen);
  FileName = choice.file_name;
  FileTitle = choice.file_title;
}

}  // namespace forms::qt
