#include "tools/files/interrupts.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

constexpr int handled[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// A slot is free, being filled (by the thread that claimed it), or holds a
// path the handler removes.  A command has two outputs at most; the table
// leaves room for more.
enum : int { slot_free, slot_filling, slot_active };
struct temporary_slot {
  std::atomic<int> state{slot_free};
  char path[PATH_MAX];
};
temporary_slot temporaries[16];
std::atomic<pid_t> child{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler reads these");

void clean_up_and_die(int signal) {
  for (temporary_slot& slot : temporaries) {
    if (slot.state.load() == slot_active) ::unlink(slot.path);
  }
  if (const pid_t pid = child.load(); pid > 0) ::kill(pid, SIGTERM);
  // Ends the process as the signal would have: the default action, raised
  // again once this handler returns (the signal is held while it runs).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

sigset_t handled_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : handled) sigaddset(&set, s);
  return set;
}

}  // namespace

void install_interrupt_cleanup() {
  struct sigaction action {};
  action.sa_handler = clean_up_and_die;
  action.sa_mask = handled_set();  // one handler at a time
  for (int s : handled) {
    struct sigaction previous {};
    ::sigaction(s, nullptr, &previous);
    // A signal the caller had ignored (nohup, a shell's background job) stays
    // ignored, as it would for any program.
    if (previous.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

int remember_temporary(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= PATH_MAX) throw tool_error(std::string(path) + ": the name is too long");
  for (int i = 0; i < static_cast<int>(std::size(temporaries)); ++i) {
    int expected = slot_free;
    if (!temporaries[i].state.compare_exchange_strong(expected, slot_filling)) continue;
    std::memcpy(temporaries[i].path, path, length + 1);
    temporaries[i].state.store(slot_active);
    return i;
  }
  throw tool_error("more outputs at once than the program keeps track of");
}

void forget_temporary(int slot) {
  if (slot >= 0) temporaries[slot].state.store(slot_free);
}

void remember_child(pid_t pid) { child.store(pid); }
void forget_child() { child.store(0); }

interrupts_held::interrupts_held() {
  const sigset_t set = handled_set();
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

interrupts_held::~interrupts_held() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace ondrel::tools
