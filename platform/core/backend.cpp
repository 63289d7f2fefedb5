#include "platform/backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/process_state.h"
#include "platform/window_table.h"

namespace platform {
namespace {

// The one installed back-end and the tables its handles name. The platform
// calls are free functions, so this is where they find what the install put
// in place; the install's guard decides how long it stays.
struct State {
  std::optional<Backend> backend;
  std::uint64_t serial = 0;       // the install in place; 0 when none
  std::uint64_t last_serial = 0;  // the last number given out
  WindowTable windows;
  ModuleTable modules;
  MenuTable menus;
};

}  // namespace

struct ProcessState {
  State state;
};

namespace {

// Never destroyed: a guard that ends during the program's exit still finds it.
ProcessState& OwnState() {
  static ProcessState* state = new ProcessState();
  return *state;
}

// The state this copy uses: the program's, which a module that carries its
// own copy of this code adopts in place of its own (UseProcessState), so that
// both see one back-end and one set of tables; else its own, from the first
// call on. Every platform call starts here, so it is one pointer, looked up
// once and then only read.
std::atomic<ProcessState*> g_state{nullptr};

[[gnu::noinline]] ProcessState& FirstState() {
  ProcessState* expected = nullptr;
  ProcessState* own = &OwnState();
  // A state adopted meanwhile stays.
  if (!g_state.compare_exchange_strong(expected, own, std::memory_order_acq_rel)) return *expected;
  return *own;
}

State& TheState() {
  ProcessState* state = g_state.load(std::memory_order_acquire);
  return state ? state->state : FirstState().state;
}

void ClearTables(State& state) {
  state.windows.Clear();
  state.modules.Clear();
  state.menus.Clear();
}

}  // namespace

ProcessState* ThisProcessState() {
  ProcessState* state = g_state.load(std::memory_order_acquire);
  return state ? state : &FirstState();
}

void UseProcessState(ProcessState* state) {
  if (state) g_state.store(state, std::memory_order_release);
}

BackendInstall InstallBackend(Backend backend) {
  State& state = TheState();
  if (state.backend) {
    // Two desktops at once would answer each other's calls; the first must
    // be ended before the next is put in place.
    std::fprintf(stderr, "quillet: a desktop back-end (%s) is installed already\n", state.backend->name.c_str());
    std::abort();
  }
  ClearTables(state);
  state.backend = std::move(backend);
  state.serial = ++state.last_serial;
  return BackendInstall(state.serial);
}

BackendInstall& BackendInstall::operator=(BackendInstall&& other) noexcept {
  if (this != &other) {
    Remove();
    serial_ = other.serial_;
    other.serial_ = 0;
  }
  return *this;
}

void BackendInstall::Remove() {
  State& state = TheState();
  if (serial_ != 0 && serial_ == state.serial) {
    ClearTables(state);
    state.backend.reset();
    state.serial = 0;
  }
  serial_ = 0;
}

bool HasBackend() { return TheState().backend.has_value(); }

std::uint64_t BackendSerial() { return TheState().serial; }

namespace {

// Every program installs its desktop before its first platform call; a call
// before that is a programming error, not a user's. Out of line, so that the
// lookup it guards stays a few instructions.
[[noreturn, gnu::cold, gnu::noinline]] void NoBackend() {
  std::fputs("quillet: no desktop back-end installed\n", stderr);
  std::abort();
}

}  // namespace

const Backend& CurrentBackend() {
  State& state = TheState();
  if (!state.backend) [[unlikely]]
    NoBackend();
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
