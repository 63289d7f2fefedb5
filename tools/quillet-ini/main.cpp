// quillet-ini: reads and writes Quillet's initialization files from scripts
// and for troubleshooting, through the same store the program uses.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/windows_dir.h"

namespace {

namespace profile = platform::profile;

// Exit statuses, as scripts rely on them.
constexpr int kDone = 0;
// Get alone returns this. Set and Delete end in kDone or kFailed, so a script cannot learn from
// them whether the key was there before.
constexpr int kKeyMissing = 1;
constexpr int kFailed = 2;

// The help text spells this number out, so the two have to change together.
constexpr int kDefaultSize = 4096;
// The buffer is allocated whole, so its size is bounded to keep a typing
// slip from asking for gigabytes.
constexpr long kMaxSize = 64L * 1024 * 1024;

const char kUsage[] =
    "Usage: quillet-ini get [--size N] FILE SECTION KEY [DEFAULT]\n"
    "       quillet-ini set FILE SECTION KEY VALUE\n"
    "       quillet-ini delete FILE SECTION [KEY]\n"
    "       quillet-ini sections FILE\n"
    "       quillet-ini --help\n"
    "\n"
    "Reads and writes Quillet's settings files, quillet.ini and win.ini. FILE\n"
    "without a \"/\" is looked up in the settings folder ($QUILLET_HOME, else\n"
    "$XDG_CONFIG_HOME/quillet, else ~/.config/quillet), as the program does.\n"
    "\n"
    "Example: quillet-ini set quillet.ini xterm.exe Wave ~/sounds/start.oga\n"
    "\n"
    "  get       prints the value of KEY in SECTION as read through a buffer of\n"
    "            N characters (default 4096), or DEFAULT (empty) when missing\n"
    "  set       creates or replaces KEY in SECTION\n"
    "  delete    removes KEY from SECTION, or the whole SECTION without KEY\n"
    "  sections  prints the section names in file order, one a line\n"
    "\n"
    "Exit status: 0 done or found, 1 key not found (the default was printed),\n"
    "2 usage or I/O error.\n";

// Returns the status as well as printing, so a caller can report and leave in one return
// statement. Messages go to stderr, which keeps them out of the values and names a script captures
// from stdout.
int Fail(const std::string& message) {
  std::fprintf(stderr, "quillet-ini: %s\n", message.c_str());
  return kFailed;
}

int UsageError(const std::string& message) { return Fail(message + " (see quillet-ini --help)"); }

// Only a slash counts: "quillet.ini" is bare and goes to the settings folder, while
// "./quillet.ini" is used as given, relative to the current directory.
bool IsBareName(const std::string& file) { return file.find('/') == std::string::npos; }

std::string ResolveFile(const std::string& file) {
  return IsBareName(file) ? profile::PathInWindowsDirectory(file) : file;
}

// A write to a bare name may be the first one ever: the Windows directory is
// made on demand.
int PrepareWrite(const std::string& file) {
  // A FILE with a slash names its own folder, and that folder is not created here.
  if (!IsBareName(file)) return kDone;
  platform::Result<> made = profile::EnsureWindowsDirectory();
  return made.ok() ? kDone : Fail(made.error());
}

// Accepts the number only if it takes up the whole text: for "12k" strtol stops at the "k", so
// *end is not the terminator and the size is refused. *size is left alone on failure.
bool ParseSize(const char* text, int* size) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would make a
  // good number look bad.
  errno = 0;
  long value = std::strtol(text, &end, 10);
  // end == text catches text with no digits, the empty string included. The upper bound also keeps
  // the cast to int below from losing anything.
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > kMaxSize) return false;
  *size = static_cast<int>(value);
  return true;
}

// Takes its own copy of the arguments because it removes the option from the front.
int Get(std::vector<std::string> args) {
  int size = kDefaultSize;
  // The option is recognised only in first place; later on, "--size" is taken as an ordinary
  // argument.
  if (!args.empty() && args[0] == "--size") {
    if (args.size() < 2 || !ParseSize(args[1].c_str(), &size)) {
      return UsageError("--size needs a number from 0 to " + std::to_string(kMaxSize));
    }
    // With the option and its number gone, FILE, SECTION, KEY and DEFAULT sit at 0 to 3 whether or
    // not a size was given.
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 3 || args.size() > 4) return UsageError("get takes FILE SECTION KEY [DEFAULT]");
  std::string path = ResolveFile(args[0]);
  // Points into args, which therefore must not change until Read has returned.
  const char* default_value = args.size() == 4 ? args[3].c_str() : "";
  // The extra character keeps the buffer non-empty for --size 0. Read is told only the requested
  // size.
  std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
  profile::Reading reading = profile::Read(path, args[1].c_str(), args[2].c_str(), default_value, buffer.data(), size);
  if (!reading.file.ok()) return Fail(reading.file.error());
  std::fwrite(buffer.data(), 1, static_cast<size_t>(reading.count), stdout);
  std::fputc('\n', stdout);
  // The output alone cannot tell a stored value from an equal default; the status does.
  return reading.presence == profile::Presence::Found ? kDone : kKeyMissing;
}

int Set(const std::vector<std::string>& args) {
  if (args.size() != 4) return UsageError("set takes FILE SECTION KEY VALUE");
  // The folder has to exist before the write, so a failure here, already reported, ends the
  // command.
  if (int result = PrepareWrite(args[0]); result != kDone) return result;
  platform::Result<> written =
      profile::WriteString(ResolveFile(args[0]), args[1].c_str(), args[2].c_str(), args[3].c_str());
  return written.ok() ? kDone : Fail(written.error());
}

int Delete(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3) return UsageError("delete takes FILE SECTION [KEY]");
  // A null key stands for the whole section. An empty KEY argument still counts as a third
  // argument and is passed as "", not as null.
  const char* key = args.size() == 3 ? args[2].c_str() : nullptr;
  // No folder is made: nothing is deleted from a file that does not exist.
  std::string path = ResolveFile(args[0]);
  // The null value asks for removal, whereas Set with an empty VALUE passes "".
  platform::Result<> written = profile::WriteString(path, args[1].c_str(), key, nullptr);
  return written.ok() ? kDone : Fail(written.error());
}

int Sections(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("sections takes FILE");
  platform::Result<std::vector<std::string>> names = profile::SectionNames(ResolveFile(args[0]));
  if (!names.ok()) return Fail(names.error());
  for (const std::string& name : *names) {
    std::fwrite(name.data(), 1, name.size(), stdout);
    std::fputc('\n', stdout);
  }
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command given");
  // Copied out first, since the erase below shifts the arguments down over it.
  std::string command = args[0];
  args.erase(args.begin());
  int result = kFailed;
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    result = kDone;
  } else if (command == "get") {
    result = Get(args);
  } else if (command == "set") {
    result = Set(args);
  } else if (command == "delete") {
    result = Delete(args);
  } else if (command == "sections") {
    result = Sections(args);
  } else {
    return UsageError("unknown command \"" + command + "\"");
  }
  // Output is buffered, so a full disk may show only at this flush, and ferror remembers a write
  // that failed earlier. Either one replaces the command's own status with kFailed, so a script
  // does not take cut-off output for a complete answer.
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return Fail(std::string("cannot write output: ") + std::strerror(errno));
  return result;
}
