// Sets ICU's default locale (the program's own locale) for one test and puts
// the one before back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <string>

namespace testsupport {

class OwnLocale {
 public:
  explicit OwnLocale(const char* name) : saved_(uloc_getDefault()) { Set(name); }
  ~OwnLocale() { Set(saved_.c_str()); }
  OwnLocale(const OwnLocale&) = delete;
  OwnLocale& operator=(const OwnLocale&) = delete;

  static void Set(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(name, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << name;
  }

 private:
  std::string saved_;
};

}  // namespace testsupport
