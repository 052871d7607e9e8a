#include "platform/System.h"

#include <unistd.h>

#include <cerrno>

#include "platform/Exceptions.h"

namespace rtl {

namespace {
std::vector<std::string>& Params() {
  static std::vector<std::string> params;
  return params;
}
}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
  SetParams(std::move(params));
}

void SetParams(std::vector<std::string> params) { Params() = std::move(params); }

int ParamCount() noexcept { return static_cast<int>(Params().size()); }

const std::string& ParamStr(int index) noexcept {
  static const std::string empty;
  if (index < 1 || index > ParamCount()) return empty;
  return Params()[static_cast<std::size_t>(index - 1)];
}

std::string GetCurrentDir() {
  std::string buffer(4096, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return buffer;
    }
    if (errno != ERANGE) {
      const int error = errno;
      throw EOSError("The current directory cannot be read: " + SysErrorMessage(error));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace rtl
