#include "platform/folders.h"

#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// The next code point of TEXT from AT, moving AT past it; nothing when the
// bytes there are not UTF-8.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
    if ((next >> 6) != 0x2) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  at += static_cast<std::size_t>(length);
  return code;
}

// Lowering by the C library's Unicode tables, which the C.UTF-8 locale
// carries whatever locale the user runs in.
char32_t LowerLetter(char32_t code) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (code < 0x80 || utf8 == static_cast<locale_t>(nullptr)) {
    return (code >= 'A' && code <= 'Z') ? code - 'A' + 'a' : code;
  }
  return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(code), utf8));
}

// Whether two file names are the same without regard to case, for letters
// beyond A to Z as well ("Ölfeld" and "ÖLFELD"). Bytes that are not UTF-8 must
// match exactly.
bool SameNameNoCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t before_i = i, before_j = j;
    auto x = NextCodePoint(a, i);
    auto y = NextCodePoint(b, j);
    if (!x || !y) {
      if (a[before_i] != b[before_j]) return false;
      i = before_i + 1;
      j = before_j + 1;
      continue;
    }
    if (LowerLetter(*x) != LowerLetter(*y)) return false;
  }
  return i == a.size() && j == b.size();
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// A folder made in another user's folder (root making a user's settings
// folder) goes to that user, so that the user's own writes are not shut out
// of it. The change succeeds only for a privileged writer, the one case that
// needs it.
void GiveToParentsOwner(const std::string& folder) {
  size_t slash = folder.rfind('/');
  std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
  struct stat info {};
  if (::stat(parent.c_str(), &info) != 0 || info.st_uid == ::geteuid()) return;
  [[maybe_unused]] int ignored = ::chown(folder.c_str(), info.st_uid, info.st_gid);
}

}  // namespace

Result<> MakeFolders(const std::string& folder, mode_t mode) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return Error{"cannot create " + folder + ": " + std::strerror(ENOTDIR)};
  }
  // Each missing folder on the way is made in turn.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = slash == std::string::npos ? folder : folder.substr(0, slash);
    if (::mkdir(part.c_str(), mode) == 0) {
      GiveToParentsOwner(part);
    } else if (errno != EEXIST) {
      return Error{"cannot create " + folder + ": " + std::strerror(errno)};
    }
    if (slash == std::string::npos) break;
  }
  return {};
}

std::optional<std::string> FindEntryNoCase(const std::string& folder, const std::string& name) {
  if (name == "." || name == "..") return Join(folder, name);
  // lstat: an entry of exactly that name wins even when it is a link that
  // leads nowhere.
  std::string exact = Join(folder, name);
  struct stat info {};
  if (::lstat(exact.c_str(), &info) == 0) return exact;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view candidate = entry->d_name;
    if (SameNameNoCase(candidate, name) && (!best || candidate < *best)) best = std::string(candidate);
  }
  ::closedir(dir);
  if (!best) return std::nullopt;
  return Join(folder, *best);
}

}  // namespace platform
