// Interruption by the user or the system: SIGINT, SIGTERM and SIGHUP stop a
// conversion at the next record boundary instead of ending the process inside
// an Entry. The handlers only note the signal; the conversion asks for it
// between records and ends the document as after any failure.
#pragma once

#include <csignal>

namespace rtl {

namespace interrupt_detail {
// The first signal that asked the program to stop, or 0; set by the handlers.
extern volatile std::sig_atomic_t pending_signal;
[[noreturn]] void ThrowInterrupted(int signal_number);
}  // namespace interrupt_detail

// Installs the handlers for SIGINT, SIGTERM and SIGHUP. A signal that the
// process was started with ignored stays ignored (a run under nohup goes on
// after a hang-up). The handlers do not restart system calls, so a read that
// waits on a pipe, or a write or an open that waits on a target pipe, returns
// and its caller can see the interruption. A second
// signal of the same kind ends the process at once, by the signal's default
// action.
void InstallInterruptHandlers() noexcept;

// The signal that asked the program to stop, or 0.
int PendingInterruption() noexcept;

// Raises EInterrupted ("The conversion was interrupted by SIGTERM.") when a
// signal asked the program to stop; does nothing otherwise. In line, as
// asked once a record (bench/README.md, "Devices in the code").
inline void CheckInterruption() {
  const int signal_number = interrupt_detail::pending_signal;
  if (signal_number != 0) [[unlikely]]
    interrupt_detail::ThrowInterrupted(signal_number);
}

}  // namespace rtl
