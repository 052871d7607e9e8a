// Steps that must all run, such as the clean-ups of nested resources: each
// one runs even when an earlier one failed, and one error goes on at the end.
#pragma once

#include <exception>
#include <utility>

namespace rtl {

// Runs steps and keeps one of their errors. Which one is decided at each
// step: Run lets the step's error replace any earlier one (the error raised
// last goes on); RunAfter keeps an earlier error and reports the step's own
// only when nothing failed before it.
//
//   rtl::Steps Steps;
//   Steps.Run([&] { Writer.EndDocument(); });
//   Steps.RunAfter([&] { File.Close(); });
//   Steps.Raise();
class Steps {
 public:
  // Runs `step`; its error takes the place of any kept one. Gives whether the
  // step succeeded.
  template <typename Step>
  bool Run(Step&& step) noexcept {
    try {
      std::forward<Step>(step)();
      return true;
    } catch (...) {
      error_ = std::current_exception();
      return false;
    }
  }

  // Runs `step`; its error is kept only when no earlier step failed.
  template <typename Step>
  bool RunAfter(Step&& step) noexcept {
    try {
      std::forward<Step>(step)();
      return true;
    } catch (...) {
      if (!error_) error_ = std::current_exception();
      return false;
    }
  }

  bool Failed() const noexcept { return static_cast<bool>(error_); }

  // Rethrows the kept error; does nothing when every step succeeded.
  void Raise() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::exception_ptr error_;
};

}  // namespace rtl
