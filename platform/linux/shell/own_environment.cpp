/*
 * Keeps a locked table of what each variable held before its first override; SetOwnVariable fills
 * it, and UsersEnvironment lays it over a copy of environ.
 */
#include "platform/linux/shell/own_environment.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

extern char** environ;

namespace platform::linux_desktop {
namespace {

struct Remembered {
  std::mutex mutex;
  std::map<std::string, std::optional<std::string>> before;  // unset: nullopt
};

Remembered& Own() {
  // Never freed, so it stays usable while static objects are destroyed at exit.
  static Remembered* own = new Remembered();
  return *own;
}

}  // namespace

void SetOwnVariable(const std::string& name, const std::string& value, bool overwrite) {
  Remembered& own = Own();
  // Held across setenv too, so UsersEnvironment never walks environ while this call changes it.
  std::lock_guard<std::mutex> hold(own.mutex);
  // Setting X from 1 to 2, then to 3, still remembers 1.
  if (!own.before.count(name)) {
    const char* old = std::getenv(name.c_str());
    own.before[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  ::setenv(name.c_str(), value.c_str(), overwrite ? 1 : 0);
}

std::vector<std::string> UsersEnvironment() {
  Remembered& own = Own();
  std::lock_guard<std::mutex> hold(own.mutex);
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    if (!own.before.count(name)) entries.push_back(std::move(text));
  }
  for (const auto& [name, value] : own.before) {
    // A nullopt name, skipped above, is left out here too.
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

}  // namespace platform::linux_desktop
