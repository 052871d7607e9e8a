/*
 * Checks how an rtl::Variant holds a value and converts it to text, Boolean, integer and double,
 * and how UTF-8 is widened to UTF-16. Conversions run through ToStr, ToOleStr or the rtl::VarTo
 * functions; where one must refuse, ErrorOf catches the cast error and its text is compared with
 * what CastMessage builds from two type names. Many cases are rows of local tables, with a scoped
 * trace to tell which row failed. The storage tests compare data pointers as well as text, because
 * buffer reuse and borrowing do not show in the text alone.
 */
#include "platform/Variant.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/Exceptions.h"
#include "platform/Unicode.h"
#include "support/Variants.h"

namespace {

using rtl::Variant;

const char* kCastError = "Could not convert variant of type (%s) into type (%s)";

// Fills the pattern from left to right: each find meets the first %s still left, so the source
// type must go in before the target. "Null" and "String" give "... of type (Null) into type
// (String)".
std::string CastMessage(const char* from, const char* to) {
  std::string message = kCastError;
  message.replace(message.find("%s"), 2, from);
  message.replace(message.find("%s"), 2, to);
  return message;
}

// Runs f and returns the cast error's text, or a marker that equals no cast message, so a
// conversion that wrongly succeeds fails the comparison. Other exception types pass through to the
// test framework.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const rtl::EVariantTypeCastError& e) {
    return e.Message();
  }
  return "(no error)";
}

// The text conversions as copies.
std::string ToStr(const Variant& value) {
  // The returned view may point into scratch, which dies with this function, so the characters are
  // copied out before returning.
  std::string scratch;
  return std::string(rtl::VarToStrView(value, scratch));
}
std::u16string ToOleStr(const Variant& value) {
  std::u16string scratch;
  return rtl::VarToOleStrRef(value, scratch);
}

TEST(Variant, TypeNames) {
  EXPECT_STREQ("Empty", rtl::VarTypeName(Variant().Type()));
  EXPECT_STREQ("Null", rtl::VarTypeName(testsupport::NullVariant().Type()));
  EXPECT_STREQ("Boolean", rtl::VarTypeName(Variant(true).Type()));
  EXPECT_STREQ("Integer", rtl::VarTypeName(Variant(int32_t{1}).Type()));
  EXPECT_STREQ("Double", rtl::VarTypeName(testsupport::DoubleVariant(1).Type()));
  EXPECT_STREQ("Date", rtl::VarTypeName(testsupport::DateVariant(1).Type()));
  EXPECT_STREQ("String", rtl::VarTypeName(Variant("x").Type()));
  EXPECT_STREQ("OleStr", rtl::VarTypeName(Variant(std::u16string_view(u"x")).Type()));
}

// Null differs from Empty here: each of these conversions refuses Null, while an Empty value
// converts to "", False, 0 and 0.0 in the tests below.
TEST(Variant, NullConvertsToNothing) {
  const Variant null = testsupport::NullVariant();
  EXPECT_EQ(CastMessage("Null", "String"), ErrorOf([&] { ToStr(null); }));
  EXPECT_EQ(CastMessage("Null", "OleStr"), ErrorOf([&] { ToOleStr(null); }));
  EXPECT_EQ(CastMessage("Null", "Boolean"), ErrorOf([&] { rtl::VarToBoolean(null); }));
  EXPECT_EQ(CastMessage("Null", "Integer"), ErrorOf([&] { rtl::VarToInteger(null); }));
  EXPECT_EQ(CastMessage("Null", "Double"), ErrorOf([&] { rtl::VarToDouble(null); }));
}

TEST(Variant, ToText) {
  struct Case {
    Variant value;
    const char* text;
  };
  // Dates count days, with the time as the fraction: 39539.0 is 2008-04-01 and shows no time at
  // midnight, while 39539.5 adds 12:00:00. The lowest integer is written as -2147483647 - 1
  // because 2147483648 does not fit an int before the minus applies.
  const Case cases[] = {
      {Variant(), ""},
      {Variant("caf\xC3\xA9"), "caf\xC3\xA9"},
      {Variant(std::u16string_view(u"caf\u00e9 \U0001F600")), "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(int32_t{-2147483647 - 1}), "-2147483648"},
      {testsupport::DoubleVariant(1.5), "1.5"},
      {testsupport::DoubleVariant(0.1), "0.1"},
      {testsupport::DateVariant(39539.0), "2008-04-01"},
      {testsupport::DateVariant(39539.5), "2008-04-01 12:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, ToStr(c.value));
  }
  EXPECT_EQ(u"", ToOleStr(Variant()));
  EXPECT_EQ(u"\U0001F600\u00e9", ToOleStr(Variant("\xF0\x9F\x98\x80\xC3\xA9")));
  EXPECT_EQ(u"7", ToOleStr(Variant(int32_t{7})));
}

// The wide text read as UTF-8 is the wide text narrowed, for every kind,
// with the wide text's error for a Null; a String, borrowed or not, is
// handed out in place.
TEST(Variant, OleStrAsUtf8IsTheWideTextNarrowed) {
  const std::string line = "R\xC3\xA9union \"Q2\"";
  Variant borrowed;
  borrowed.SetStringView(line);
  // 0xD800 is the first half of a surrogate pair, and the b after it cannot complete it. The emoji
  // at the end is a proper pair, so one text holds both cases.
  const std::u16string lone = std::u16string(u"a") + char16_t{0xD800} + u"b\U0001F600";
  // The array holds copies, and a copy of a borrowing value owns its text. That is why the
  // in-place check after the loop uses the original borrowed variable and not the array's element.
  const Variant values[] = {Variant(),
                            Variant("caf\xC3\xA9"),
                            borrowed,
                            Variant(std::u16string_view(u"caf\u00e9 \U0001F600")),
                            Variant(std::u16string_view(lone)),
                            Variant(true),
                            Variant(int32_t{-7}),
                            testsupport::DoubleVariant(1.5),
                            testsupport::DateVariant(39539.5)};
  for (const Variant& value : values) {
    SCOPED_TRACE(rtl::VarTypeName(value.Type()));
    // Starting with old content shows that a conversion using scratch replaces what is there and
    // does not append to it.
    std::string scratch = "left over";
    EXPECT_EQ(rtl::Utf16ToUtf8(ToOleStr(value)), rtl::VarToOleStrAsUtf8(value, scratch));
  }
  std::string scratch;
  EXPECT_EQ(line.data(), rtl::VarToOleStrAsUtf8(borrowed, scratch).data());
  // The unpaired half comes out as EF BF BD, the UTF-8 form of U+FFFD. The literal is split
  // because b is a hex digit and would otherwise be read as part of the \xBD escape.
  EXPECT_EQ(
      "a\xEF\xBF\xBD"
      "b\xF0\x9F\x98\x80",
      rtl::VarToOleStrAsUtf8(Variant(std::u16string_view(lone)), scratch));
  EXPECT_EQ(CastMessage("Null", "OleStr"),
            ErrorOf([&] { rtl::VarToOleStrAsUtf8(testsupport::NullVariant(), scratch); }));
}

TEST(Variant, ToBoolean) {
  struct Case {
    Variant value;
    int expected;  // 0, 1, or -1 for an error
  };
  // Words match in any case and with blanks around them, and numeric text counts as true unless it
  // is zero. An empty string is an error although an Empty value is false.
  const Case cases[] = {
      {Variant(), 0},
      {Variant(true), 1},
      {Variant(false), 0},
      {Variant(int32_t{0}), 0},
      {Variant(int32_t{-5}), 1},
      {testsupport::DoubleVariant(0.25), 1},
      {Variant("TRUE"), 1},
      {Variant("false"), 0},
      {Variant(" True "), 1},
      {Variant("0"), 0},
      {Variant("-1"), 1},
      {Variant("yes"), -1},
      {Variant(""), -1},
      {Variant(std::u16string_view(u"True")), 1},
  };
  for (const Case& c : cases) {
    // StringValue reads as "" for kinds other than String, so the trace can be built for each row
    // without a conversion that might throw.
    SCOPED_TRACE(rtl::VarTypeName(c.value.Type()) + std::string(" ") +
                 std::string(c.value.StringValue()));
    if (c.expected < 0) {
      EXPECT_EQ(CastMessage(rtl::VarTypeName(c.value.Type()), "Boolean"),
                ErrorOf([&] { rtl::VarToBoolean(c.value); }));
    } else {
      EXPECT_EQ(c.expected == 1, rtl::VarToBoolean(c.value));
    }
  }
}

TEST(Variant, ToIntegerAndDouble) {
  struct Case {
    Variant value;
    bool ok;
    int32_t integer;
  };
  // True becomes -1, not 1. Text takes a $ prefix as hexadecimal, so $1F is 16 + 15 = 31, and text
  // with a fraction is rounded like a double, so "2.5" gives 2. Values outside 32 bits are
  // refused, not wrapped: 2147483648 is one past the highest.
  const Case cases[] = {
      {Variant(), true, 0},
      {Variant(true), true, -1},
      {Variant(int32_t{42}), true, 42},
      {testsupport::DoubleVariant(2.5), true, 2},  // half to even
      {testsupport::DoubleVariant(3.5), true, 4},
      {testsupport::DoubleVariant(-2.5), true, -2},
      {testsupport::DoubleVariant(3e10), false, 0},
      {Variant("  17 "), true, 17},
      {Variant("-2147483648"), true, -2147483647 - 1},
      {Variant("2147483648"), false, 0},
      {Variant("$1F"), true, 31},
      {Variant("2.5"), true, 2},
      {Variant("12abc"), false, 0},
      {Variant(""), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToStr(c.value));
    if (c.ok) {
      EXPECT_EQ(c.integer, rtl::VarToInteger(c.value));
    } else {
      EXPECT_EQ(CastMessage(rtl::VarTypeName(c.value.Type()), "Integer"),
                ErrorOf([&] { rtl::VarToInteger(c.value); }));
    }
  }
  EXPECT_EQ(39539.75, rtl::VarToDouble(testsupport::DateVariant(39539.75)));
  EXPECT_EQ(-1.25, rtl::VarToDouble(Variant("-1.25")));
  EXPECT_EQ(0.0, rtl::VarToDouble(Variant()));
  // The decimal separator is a point, so a comma makes the text invalid; "nan" is refused too,
  // though common C parsers accept it.
  EXPECT_EQ(CastMessage("String", "Double"), ErrorOf([] { rtl::VarToDouble(Variant("1,5")); }));
  EXPECT_EQ(CastMessage("String", "Double"), ErrorOf([] { rtl::VarToDouble(Variant("nan")); }));
}

TEST(Variant, SettersReuseTheTextBuffers) {
  Variant v;
  // A hundred characters exceed the usual small-string storage, so the text sits in a heap buffer
  // with room for the shorter text stored later. The integer set in between must leave that buffer
  // alone.
  v.SetString(std::string(100, 'x'));
  const char* buffer = v.StringValue().data();
  v.SetInteger(3);
  v.SetString("short again but in the same buffer");
  EXPECT_EQ(buffer, v.StringValue().data());
  EXPECT_EQ(rtl::VarType::String, v.Type());
}

// The text buffer outlives some kinds and not others; whatever came before,
// a value reads as its own kind and copies and moves whole.
TEST(Variant, KindChangesCopiesAndMoves) {
  const auto show = [](const Variant& v) {
    return std::string(rtl::VarTypeName(v.Type())) + ":" + ToStr(v);
  };
  // The steps and the shown texts below pair up by index, so a step added here needs its result at
  // the same place there. The StringBuffer and OleStrBuffer steps also show that asking for a
  // buffer changes the kind.
  const std::function<void(Variant&)> steps[] = {
      [](Variant& v) { v.SetString("narrow text longer than any small buffer"); },
      [](Variant& v) { v.SetOleStr(u"wide"); },
      [](Variant& v) { v.SetEmpty(); },
      [](Variant& v) { v.SetInteger(-7); },
      [](Variant& v) { v.SetDate(39539.5); },
      [](Variant& v) { v.SetBoolean(true); },
      [](Variant& v) { v.StringBuffer().assign("filled"); },
      [](Variant& v) { v.SetDouble(2.5); },
      [](Variant& v) { v.OleStrBuffer().assign(u"in place"); },
      [](Variant& v) { v.SetStringView("borrowed"); },
  };
  const char* const shown[] = {"String:narrow text longer than any small buffer",
                               "OleStr:wide",
                               "Empty:",
                               "Integer:-7",
                               "Date:2008-04-01 12:00:00",
                               "Boolean:True",
                               "String:filled",
                               "Double:2.5",
                               "OleStr:in place",
                               "String:borrowed"};
  // Every step after every other step, and each result copied and moved.
  for (std::size_t first = 0; first < std::size(steps); ++first) {
    for (std::size_t second = 0; second < std::size(steps); ++second) {
      SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
      Variant v;
      steps[first](v);
      steps[second](v);
      const std::string expected = shown[second];
      EXPECT_EQ(expected, show(v));
      const Variant copy(v);
      EXPECT_EQ(expected, show(copy));
      // Beginning as an Integer makes the assignment change the kind as well as the payload;
      // target below begins as a String for the same reason.
      Variant assigned(int32_t{1});
      assigned = copy;
      EXPECT_EQ(expected, show(assigned));
      Variant moved(std::move(assigned));
      EXPECT_EQ(expected, show(moved));
      EXPECT_EQ("Empty:", show(assigned));  // NOLINT(bugprone-use-after-move): moved from is Empty
      Variant target("old");
      target = std::move(moved);
      EXPECT_EQ(expected, show(target));
      // Read last to show that copying, assigning and moving the copies left the source value
      // untouched.
      EXPECT_EQ(expected, show(v));
    }
  }
  // The payloads of another kind read as fixed values.
  const Variant text("1");
  // The accessors do not convert: this String holds "1", which VarToInteger would turn into 1, yet
  // IntegerValue gives 0.
  EXPECT_EQ(0, text.IntegerValue());
  EXPECT_FALSE(text.BooleanValue());
  EXPECT_EQ(0.0, text.DoubleValue());
  EXPECT_EQ(u"", text.OleStrValue());
  EXPECT_EQ("", Variant(int32_t{5}).StringValue());
}

// A borrowed text is read where it stands; a copy holds its own, so it
// outlives the bytes it was copied from.
TEST(Variant, BorrowedTextIsReadInPlaceAndCopiedWhole) {
  std::string line = "abc def";
  Variant v;
  // The value first owns a different text, so the later reads would show it if borrowing did not
  // take precedence over the old buffer.
  v.SetString("a text of the value's own, longer than a small buffer");
  v.SetStringView(std::string_view(line).substr(4));
  EXPECT_EQ(line.data() + 4, v.StringValue().data());
  std::string scratch;
  EXPECT_EQ(line.data() + 4, rtl::VarToStrView(v, scratch).data());
  const Variant copy(v);
  Variant assigned;
  assigned = v;
  // The new text has the same seven characters' length, so it is written over the old bytes and
  // the view in v stays valid, now reading "uvw". A longer text could move the string's storage
  // and leave v pointing at freed memory.
  line.assign("xyz uvw");
  EXPECT_EQ("uvw", v.StringValue());
  EXPECT_EQ("def", copy.StringValue());
  EXPECT_EQ("def", assigned.StringValue());
  EXPECT_EQ(u"uvw", ToOleStr(v));
  // Filling in place after borrowing makes a buffer of the value's own.
  v.StringBuffer().assign("own");
  // An unchanged line proves that the fill went to the value's own buffer and not through the
  // borrowed pointer.
  EXPECT_EQ("xyz uvw", line);
  EXPECT_EQ("own", v.StringValue());
  // Only a String that borrows is taken as borrowed: a copy, a String of
  // its own, a value that borrowed before, and the other kinds are not.
  Variant borrowed;
  borrowed.SetStringView(std::string_view(line));
  Variant moved_on;
  moved_on.SetStringView(std::string_view(line));
  moved_on.SetInteger(7);
  Variant wide;
  wide.SetOleStr(u"uvw");
  // Pointers are listed because putting the values themselves in the vector would copy them, and a
  // copy no longer borrows.
  const std::vector<std::pair<const Variant*, bool>> kinds = {
      {&borrowed, true},  {&copy, false}, {&v, false},
      {&moved_on, false}, {&wide, false}, {&assigned, false}};
  for (const auto& [value, is_borrowed] : kinds) {
    EXPECT_EQ(is_borrowed, value->IsBorrowedString()) << ToStr(*value);
    EXPECT_EQ(value->Type() == rtl::VarType::String ? value->StringValue() : ToStr(*value),
              rtl::VarToStrView(*value, scratch));
  }
  EXPECT_FALSE(Variant().IsBorrowedString());
}

// The one UTF-8 to UTF-16 conversion reads eight ASCII bytes at a time: every
// sequence, well-formed or not, must come out the same at every offset.
TEST(Unicode, Utf8ToUtf16AtEveryOffset) {
  struct Piece {
    const char* utf8;
    std::u16string utf16;
  };
  // Each byte of a rejected sequence gives its own U+FFFD: the surrogate's three bytes give three,
  // and the cut-off E2 82 gives two. Code that wrote one mark for a whole cut sequence would fail
  // the last row.
  const Piece pieces[] = {
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"\xC3", u"\uFFFD"},                                // cut short
      {"\x80", u"\uFFFD"},                                // a lone continuation byte
      {"\xC1\xBF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xE2\x82", u"\uFFFD\uFFFD"},
  };
  for (const Piece& piece : pieces) {
    // Up to 17 letters in front put the piece at each position of two eight-byte blocks and
    // beyond; the lengths after it end the text just short of, at and just past a block.
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after : {0, 1, 7, 8, 9}) {
        const std::string text = std::string(before, 'a') + piece.utf8 + std::string(after, 'b');
        SCOPED_TRACE(::testing::PrintToString(text));
        const std::u16string expected =
            std::u16string(before, u'a') + piece.utf16 + std::u16string(after, u'b');
        EXPECT_EQ(expected, rtl::Utf8ToUtf16(text));
        // The x already there must survive, since this function adds to its target where
        // Utf8ToUtf16 returns a new string.
        std::u16string appended = u"x";
        rtl::AppendUtf8ToUtf16(text, appended);
        EXPECT_EQ(u"x" + expected, appended);
        // Back again: a well-formed text is the same text.
        if (expected.find(u'\uFFFD') == std::u16string::npos) {
          // Texts with U+FFFD are left out because replacement loses the original bytes: C3 alone
          // and 80 alone both become the same character.
          EXPECT_EQ(text, rtl::Utf16ToUtf8(expected));
        }
      }
    }
  }
}

}  // namespace
