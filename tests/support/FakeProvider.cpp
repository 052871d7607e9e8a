#include "support/FakeProvider.h"

#include "LogProviderReader_un.h"

namespace testsupport {

FakeLogProvider::FakeLogProvider() {
  if (const rtl::ProviderFactory* real = rtl::FindProvider(rtl::kVeskLogProviderName))
    saved_ = *real;
  rtl::RegisterProvider(rtl::kVeskLogProviderName, [this](const std::string& data_source) {
    table.calls.push_back("connect " + data_source);
    return std::make_unique<FakeSession>(table);
  });
}

FakeLogProvider::~FakeLogProvider() {
  rtl::RegisterProvider(rtl::kVeskLogProviderName, saved_);  // empty: none was registered
}

std::vector<Variant> FakeLogProvider::Row(int32_t line) {
  std::vector<Variant> row(kStandardColumns.size());
  for (std::size_t i = 0; i < kStandardColumns.size(); ++i) {
    row[i] = Variant(kStandardColumns[i] + "-" + std::to_string(line));
  }
  row[1] = Variant(true);
  row[2] = testsupport::DateVariant(39539.5);
  row[6] = Variant(line);
  for (std::size_t i = 9; i <= 15; ++i) row[i] = Variant(i % 2 == 0);
  row[21] = Variant(std::u16string_view(u"Subj\u00e9ct"));
  return row;
}

}  // namespace testsupport
