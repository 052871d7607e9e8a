#include "platform/Exceptions.h"

#include <cstring>

namespace rtl {

std::string SysErrorMessage(int error_code) {
  char buffer[256];
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(error_code, buffer, sizeof buffer);
  return text;
}

}  // namespace rtl
