// The texts of the Verbose flag and of the line number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "True" or "False".
constexpr const char* BoolToText(bool value) noexcept { return value ? "True" : "False"; }
// Decimal digits with '-' before a negative number. Used by tests.
std::string IntToText(int32_t value);
void AppendIntText(int32_t value, std::string& out);
// Room that PutIntText needs.
constexpr std::size_t kMaxIntText = 16;
// The same text written at `out`; returns its end.
char* PutIntText(int32_t value, char* out) noexcept;
