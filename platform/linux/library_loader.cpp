#include "library_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "platform/ascii.h"

namespace platform::linux_desktop {

std::string ProgramFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash == 0 ? 1 : slash);
}

std::string SharedObjectName(const std::string& file_name) {
  const std::string lower = ToLower(file_name);
  if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0) {
    return "lib" + lower.substr(0, lower.size() - 4) + ".so";
  }
  return file_name;
}

Result<void*> LoadLibrary16(const std::string& file_name) {
  // A path would let the caller's text pick any file on the system; only
  // the libraries that belong beside the program are asked for.
  if (file_name.empty() || file_name.find('/') != std::string::npos) {
    return Error{"not a library file name: " + file_name};
  }
  const std::string so = SharedObjectName(file_name);
  std::string first_error;
  const std::string folder = ProgramFolder();
  if (!folder.empty()) {
    const std::string beside = folder + "/" + so;
    if (access(beside.c_str(), F_OK) == 0) {
      if (void* lib = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return lib;
      first_error = dlerror();
    }
  }
  if (void* lib = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL)) return lib;
  const char* e = dlerror();
  return Error{"cannot load " + file_name + ": " + (first_error.empty() ? (e ? e : so) : first_error)};
}

void* GetProcAddress16(void* library, const std::string& name) {
  if (!library || name.empty()) return nullptr;
  for (const std::string& candidate : {name, ToUpper(name), ToLower(name)}) {
    if (void* sym = dlsym(library, candidate.c_str())) return sym;
  }
  return nullptr;
}

}  // namespace platform::linux_desktop
