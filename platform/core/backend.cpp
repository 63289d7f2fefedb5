#include "platform/backend.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/window_table.h"

namespace platform {
namespace {

struct State {
  std::optional<Backend> backend;
  WindowTable windows;
  ModuleTable modules;
  MenuTable menus;
};

State& TheState() {
  static State state;
  return state;
}

}  // namespace

void InstallBackend(Backend backend) {
  State& state = TheState();
  state.windows.Clear();
  state.modules.Clear();
  state.menus.Clear();
  state.backend = std::move(backend);
}

bool HasBackend() { return TheState().backend.has_value(); }

const Backend& CurrentBackend() {
  State& state = TheState();
  if (!state.backend) {
    // Every program installs its desktop before its first platform call; a
    // call before that is a programming error, not a user's.
    std::fputs("quillet: no desktop back-end installed\n", stderr);
    std::abort();
  }
  return *state.backend;
}

void RunInBackground(std::function<void()> work, std::function<void()> done) {
  State& state = TheState();
  if (state.backend && state.backend->background) {
    state.backend->background->Run(std::move(work), std::move(done));
    return;
  }
  work();
  done();
}

WindowTable& Windows() { return TheState().windows; }
ModuleTable& Modules() { return TheState().modules; }
MenuTable& Menus() { return TheState().menus; }

}  // namespace platform
