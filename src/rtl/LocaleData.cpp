#include "rtl/LocaleData.h"

namespace rtl {

std::optional<std::string> IcuLocaleName(int32_t) { return std::nullopt; }

bool IcuLocaleData::IsInstalled(int32_t) const { return false; }

int32_t IcuLocaleData::OwnLocale() const { return kOwnLocale; }

std::optional<std::string> IcuLocaleData::GetItem(int32_t, LocaleItem, int) const {
  return std::nullopt;
}

}  // namespace rtl
