// The class library's error hierarchy. Every error the user can see is an
// Exception: a fixed class name and a message, both printed by the error
// report of the entry.
#pragma once

#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  // The fixed class name that the user sees, e.g. "EInOutError".
  virtual const char* ClassName() const noexcept { return "Exception"; }
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

#define RTL_DECLARE_EXCEPTION(Name, Base)                             \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const noexcept override { return #Name; } \
  }

// A console line or a file could not be written or read.
RTL_DECLARE_EXCEPTION(EInOutError, Exception);
// Component errors: a failed call (with the component's description) and a
// failed creation or call without one (with the system's text).
RTL_DECLARE_EXCEPTION(EOleError, Exception);
RTL_DECLARE_EXCEPTION(EOleSysError, EOleError);
RTL_DECLARE_EXCEPTION(EOleException, EOleSysError);
// An object does not offer the interface it was asked for.
RTL_DECLARE_EXCEPTION(EIntfCastError, Exception);
// A variant value cannot be converted to the kind asked for.
RTL_DECLARE_EXCEPTION(EVariantError, Exception);
RTL_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
// File streams: the target cannot be created or opened.
RTL_DECLARE_EXCEPTION(EStreamError, Exception);
RTL_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
RTL_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
RTL_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
// A platform call failed (e.g. the current directory cannot be read).
RTL_DECLARE_EXCEPTION(EOSError, Exception);
// Memory ran out.
RTL_DECLARE_EXCEPTION(EOutOfMemory, Exception);
// A signal (SIGINT, SIGTERM, SIGHUP) asked the program to stop.
RTL_DECLARE_EXCEPTION(EInterrupted, Exception);

// Raises an E made from `args`, out of line: a function that raises only on
// a rare path then keeps no frame for building the message on its usual one
// (bench/README.md, "Devices in the code").
template <typename E, typename... Args>
[[noreturn, gnu::cold, gnu::noinline]] void Raise(Args... args) {
  throw E(args...);
}

// The system's text for an errno value, as strerror gives it.
std::string SysErrorMessage(int error_code);

}  // namespace rtl
