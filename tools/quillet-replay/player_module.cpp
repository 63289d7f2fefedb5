// Finds and loads the player's module: beside the tool in a build, in the
// program's folder when installed.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "player.h"

namespace replay {
namespace {

std::string ToolFolder() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

}  // namespace

platform::Result<std::unique_ptr<Player>> Player::Create(const std::string& windows_directory) {
  std::string tool = ToolFolder();
  const std::string places[] = {tool + "/" + kPlayerModule,
                                tool + "/" QUILLET_REPLAY_PLAYER_FROM_TOOL "/" + kPlayerModule};
  for (const std::string& place : places) {
    if (::access(place.c_str(), F_OK) != 0) continue;
    // Never closed: the player's threads may outlive the object until exit.
    void* module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* error = ::dlerror();
      return platform::Error{"cannot load the sound player: " + std::string(error ? error : place)};
    }
    auto make = reinterpret_cast<MakePlayerFn>(::dlsym(module, kMakePlayerSymbol));
    if (!make) return platform::Error{"cannot load the sound player: " + place + " has no entry point"};
    std::string error;
    Player* player = make(windows_directory, &error);
    if (!player) return platform::Error{error};
    return std::unique_ptr<Player>(player);
  }
  return platform::Error{"--play needs the desktop sound player, which this build does not have"};
}

}  // namespace replay
