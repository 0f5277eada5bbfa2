#include "core/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace core {

namespace {

constexpr int kHeld[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Touched by the handler: lock-free atomics only.
std::atomic<int> first_held{0};
std::atomic<int> depth{0};
struct sigaction before[sizeof kHeld / sizeof kHeld[0]];

void hold(int sig) {
  int none = 0;
  first_held.compare_exchange_strong(none, sig);
}

}  // namespace

HeldSignals::HeldSignals() {
  if (depth.fetch_add(1) != 0) return;
  first_held = 0;
  struct sigaction action {};
  action.sa_handler = hold;
  sigemptyset(&action.sa_mask);
  // Restarted: a signal held must not make a read or a wait fail on EINTR.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < sizeof kHeld / sizeof kHeld[0]; ++i)
    sigaction(kHeld[i], &action, &before[i]);
}

HeldSignals::~HeldSignals() {
  if (depth.fetch_sub(1) != 1) return;
  for (size_t i = 0; i < sizeof kHeld / sizeof kHeld[0]; ++i)
    sigaction(kHeld[i], &before[i], nullptr);
}

// Outside a section nothing is held: what one held is for end_if_signalled.
int held_signal() { return depth.load() > 0 ? first_held.load() : 0; }

bool holding_signals() { return depth.load() > 0; }

void end_if_signalled() {
  const int sig = first_held.exchange(0);
  if (sig == 0 || depth.load() > 0) return;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  // A signal whose default is to go on: the run is over all the same.
  ::_exit(128 + sig);
}

void reset_held_signals_in_child() {
  if (depth.load() == 0) return;
  for (size_t i = 0; i < sizeof kHeld / sizeof kHeld[0]; ++i)
    sigaction(kHeld[i], &before[i], nullptr);
}

}  // namespace core
