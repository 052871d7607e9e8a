#include "platform/Interrupt.h"

#include <signal.h>

#include <string>

#include "platform/Exceptions.h"

namespace rtl {

namespace {

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

using interrupt_detail::pending_signal;

void NoteInterruption(int signal_number) {
  // The first signal is the one reported; another kind does not replace it.
  if (pending_signal == 0) pending_signal = signal_number;
}

const char* SignalName(int signal_number) noexcept {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace

volatile std::sig_atomic_t interrupt_detail::pending_signal = 0;

void InstallInterruptHandlers() noexcept {
  for (const int signal_number : kInterruptSignals) {
    struct sigaction previous = {};
    if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action = {};
    action.sa_handler = NoteInterruption;
    sigemptyset(&action.sa_mask);
    for (const int other : kInterruptSignals) sigaddset(&action.sa_mask, other);
    // SA_RESETHAND: the handler serves once, so a second signal of the same
    // kind takes the default action and ends the process at once. No
    // SA_RESTART: a read that waits on a pipe returns with EINTR.
    action.sa_flags = SA_RESETHAND;
    sigaction(signal_number, &action, nullptr);
  }
}

int PendingInterruption() noexcept { return pending_signal; }

void interrupt_detail::ThrowInterrupted(int signal_number) {
  throw EInterrupted(std::string("The conversion was interrupted by ") + SignalName(signal_number) +
                     ".");
}

}  // namespace rtl
