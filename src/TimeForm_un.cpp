#include "TimeForm_un.h"

#include <string_view>

#include "platform/DateUtils.h"

std::string IsoTimeForm::Text(double value) const { return DateTimeToIsoText(value); }

LocaleTimeForm::LocaleTimeForm(const LocaleTimeFormat& format) : text_(LocaleTimeText(format)) {}

char* LocaleTimeForm::PutEscaped(const rtl::XmlWriter& writer, char* out) {
  char text[LocaleTimeText::kRenderRoom];
  const char* const end = text_.Render(fields_, text);
  return writer.PutText(out, std::string_view(text, static_cast<std::size_t>(end - text)));
}

std::string LocaleTimeForm::Text(double value) const {
  std::string text;
  text_.Text().Append(value, text);
  return text;
}
