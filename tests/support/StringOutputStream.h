// An output that collects everything written in a string, for tests of the
// XML writer and the log writer.
#pragma once

#include <cstddef>
#include <string>

#include "output/FileStream.h"
#include "platform/Exceptions.h"

namespace testsupport {

class StringOutputStream final : public rtl::IOutputStream {
 public:
  void Write(const char* data, std::size_t size) override {
    if (closed_) throw rtl::EOleException("The output is closed");
    text_.append(data, size);
    ++write_count_;
  }
  void Close() override { closed_ = true; }

  const std::string& Text() const noexcept { return text_; }
  // Number of Write calls so far: one per flush of the XML writer.
  std::size_t WriteCount() const noexcept { return write_count_; }
  bool Closed() const noexcept { return closed_; }

 private:
  std::string text_;
  std::size_t write_count_ = 0;
  bool closed_ = false;
};

}  // namespace testsupport
