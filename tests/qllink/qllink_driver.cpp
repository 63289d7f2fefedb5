// A small program the tests start as a separate process: it loads the built
// instance link library and carries out one command per line of its standard
// input, answering one line on its standard output.
//
//   window        make this process's postbox, allocate a handle; prints it
//   init N        INITQL(N)
//   bottle N      MESSAGEBOTTLE(N)
//   drain         prints the count of waiting messages, then each as
//                 hwnd:msg:wparam:lparam
//   lock          InstanceLock::Acquire; prints held, busy or none
//   gated CMD     prints "ready", waits until descriptor 3 reaches its end
//                 (the test closes the other end for all children at once),
//                 then does CMD
//
// Usage: qllink_driver PATH-OF-LIBQLLINK
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "handle_table.h"
#include "instance_lock.h"
#include "library_loader.h"
#include "postbox.h"

namespace ld = platform::linux_desktop;

namespace {

using Entry = std::int16_t (*)(std::int16_t);

struct Library {
  Entry initql = nullptr;
  Entry messagebottle = nullptr;
};

std::unique_ptr<ld::Postbox> postbox;
std::vector<std::unique_ptr<ld::InstanceLock>> locks;

std::string Run(const std::string& line, const Library& lib) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd == "gated") {
    std::cout << "ready" << std::endl;
    char c;
    while (read(3, &c, 1) > 0) {
    }
    std::string rest;
    std::getline(in >> std::ws, rest);
    return Run(rest, lib);
  }
  if (cmd == "window") {
    if (!postbox) {
      auto made = ld::Postbox::Create();
      if (!made) return "error " + made.error();
      postbox = std::move(*made);
    }
    return std::to_string(ld::AllocateHandle());
  }
  if (cmd == "init" || cmd == "bottle") {
    int n = 0;
    in >> n;
    Entry fn = cmd == "init" ? lib.initql : lib.messagebottle;
    return std::to_string(fn(static_cast<std::int16_t>(n)));
  }
  if (cmd == "drain") {
    if (!postbox) return "0";
    std::ostringstream out;
    int count = 0;
    std::ostringstream items;
    postbox->Drain([&](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
      ++count;
      items << ' ' << h << ':' << m << ':' << w << ':' << l;
    });
    out << count << items.str();
    return out.str();
  }
  if (cmd == "lock") {
    auto lock = ld::InstanceLock::Acquire();
    if (!lock) return "busy";
    const bool held = lock->held();
    const std::string problem = lock->problem();
    locks.push_back(std::move(lock));
    return held ? "held" : "none " + problem;
  }
  if (cmd == "pid") return std::to_string(getpid());
  return "error unknown command " + cmd;
}

}  // namespace

int main(int argc, char** argv) {
  // A driver whose test has gone away must not linger.
  alarm(120);
  if (argc != 2) {
    std::cerr << "usage: qllink_driver LIBRARY\n";
    return 2;
  }
  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::cout << "error " << dlerror() << std::endl;
    return 1;
  }
  // Looked up in lower case, as the program spells them.
  Library lib{reinterpret_cast<Entry>(ld::GetProcAddress16(handle, "initql")),
              reinterpret_cast<Entry>(ld::GetProcAddress16(handle, "messagebottle"))};
  if (!lib.initql || !lib.messagebottle) {
    std::cout << "error entry points missing" << std::endl;
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << Run(line, lib) << std::endl;
  }
  return 0;
}
