// quillet-handoff-probe: does what a start of the program does before any
// window exists, and nothing more, so that the cost of a second start's
// hand-off can be measured on its own.
//
//   quillet-handoff-probe               a start: when another copy holds the
//                                       instance lock, wake it and end (the
//                                       hand-off); otherwise end at once
//   quillet-handoff-probe --hold        a first copy: take the lock, make the
//                                       postbox, register a window, print
//                                       "ready", count wake-ups until standard
//                                       input ends, then print the count
//   quillet-handoff-probe --first-start a stand-in for a first start: the
//                                       first copy's steps, then a Qt
//                                       application with one hidden window
//                                       (when built with Qt), then end
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "handle_table.h"
#include "instance_lock.h"
#include "library_loader.h"
#include "postbox.h"

#ifdef QUILLET_PROBE_WITH_QT
#include <QApplication>
#include <QWidget>
#endif

namespace ld = platform::linux_desktop;

namespace {

using Entry = std::int16_t (*)(std::int16_t);

Entry Find(const char* name) {
  platform::Result<void*> lib = ld::LoadLibrary16("qllink.dll");
  if (!lib) {
    std::fprintf(stderr, "quillet-handoff-probe: %s\n", lib.error().c_str());
    return nullptr;
  }
  return reinterpret_cast<Entry>(ld::GetProcAddress16(*lib, name));
}

// The second copy's whole work: wake the first copy and end.
int HandOff() {
  if (Entry messagebottle = Find("messagebottle")) messagebottle(-1);
  return 0;
}

struct FirstCopy {
  std::unique_ptr<ld::Postbox> postbox;
  win::HWND window = 0;
};

// The first copy's steps before its forms: the postbox comes before the
// registration, so that a wake-up posted right after it is not lost.
bool BecomeFirstCopy(FirstCopy* first) {
  auto postbox = ld::Postbox::Create();
  if (!postbox) {
    std::fprintf(stderr, "quillet-handoff-probe: %s\n", postbox.error().c_str());
    return false;
  }
  first->postbox = std::move(*postbox);
  first->window = ld::AllocateHandle();
  Entry initql = Find("initql");
  return initql && initql(static_cast<std::int16_t>(first->window)) == 1;
}

int Hold() {
  auto lock = ld::InstanceLock::Acquire();
  FirstCopy first;
  if (!lock || !lock->held() || !BecomeFirstCopy(&first)) return 1;
  std::printf("ready %u\n", first.window);
  std::fflush(stdout);
  long wakeups = 0;
  for (;;) {
    pollfd fds[2] = {{first.postbox->fd(), POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents) {
      first.postbox->Drain([&](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
        if (h == first.window && m == win::WM_MOUSEMOVE && w == 0 && l == 0) ++wakeups;
      });
    }
    if (fds[1].revents) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
  }
  std::printf("%ld\n", wakeups);
  return 0;
}

int FirstStart(int argc, char** argv) {
  auto lock = ld::InstanceLock::Acquire();
  if (!lock) return HandOff();
  FirstCopy first;
  if (!BecomeFirstCopy(&first)) return 1;
#ifdef QUILLET_PROBE_WITH_QT
  QApplication app(argc, argv);
  QWidget form;
  form.setWindowTitle("Quillet");
  app.processEvents();
#endif
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--hold") == 0) return Hold();
  if (argc > 1 && std::strcmp(argv[1], "--first-start") == 0) return FirstStart(argc, argv);
  // What the program does first of all, before any Qt object exists.
  auto lock = ld::InstanceLock::Acquire();
  if (!lock) return HandOff();
  return 0;
}
