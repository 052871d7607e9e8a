// UTF-8 and UTF-16 conversions. Nothing here throws: what is not well-formed
// becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kernels/Rules.h"

namespace rtl {

// What well-formed UTF-8 is, as every kernel reads it.
using kernels::Utf8SequenceLength;

// Length in bytes of the well-formed UTF-8 sequence at the start of `text`
// (shortest form, no surrogates, at most U+10FFFF), or 0 when there is none.
// Decodes it into `code_point` when it is well-formed.
std::size_t DecodeUtf8(std::string_view text, char32_t& code_point) noexcept;

// True when all of `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text) noexcept;

void AppendUtf8(char32_t code_point, std::string& out);

// The conversion pair. Each writes what is not well-formed (a byte of UTF-8,
// a lone surrogate of UTF-16) as U+FFFD.
void AppendUtf8ToUtf16(std::string_view text, std::u16string& out);
void AppendUtf16ToUtf8(std::u16string_view text, std::string& out);
// The same into a new text.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace rtl
