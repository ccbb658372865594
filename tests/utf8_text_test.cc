// Names as the chart and the view show them: valid UTF-8 kept, every byte of
// an invalid sequence replaced on its own, so that a name that is no UTF-8
// (a file name need not be) still shows all that can be read of it.
#include "tools/plot/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tools/view/view_screen.h"

namespace {

struct Utf8Case {
  std::string_view bytes;
  std::u16string_view utf16;
};

constexpr Utf8Case kCases[] = {
    {"lab 3", u"lab 3"},
    {"Pr\xc3\xbc"
     "f",
     u"Pr\u00fcf"},
    {"\xd0\x9a\xd0\xb8", u"\u041a\u0438"},
    {"\xe6\xb5\x8b", u"\u6d4b"},
    {"\xf0\x9f\x98\x80", u"\U0001F600"},  // two surrogates
    {"\xc3", u"\ufffd"},                  // cut short
    {"\xc3(", u"\ufffd("},
    {"\xc0\xaf", u"\ufffd\ufffd"},                      // overlong "/"
    {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},            // a surrogate in UTF-8
    {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // beyond U+10FFFF
    {"\xff", u"\ufffd"},
};

TEST(Utf8Text, ValidCharactersKeptInvalidBytesReplaced) {
  for (const Utf8Case& one : kCases) {
    EXPECT_EQ(utf16_of_utf8(one.bytes), one.utf16) << "bytes '" << one.bytes << "'";
  }
}

TEST(Utf8Text, TheViewShowsANameAsItsCharacters) {
  const std::string name =
      "Pr\xc3\xbc"
      "fstand \xf0\x9f\x98\x80";
  ViewChartCache chart;
  const ViewFrame frame =
      render_view(ViewLog{}, LogFollower{}, name, 0, 80, 25, view_colours(0x07, true), &chart);
  std::u16string title;
  for (int column = 0; column < frame.columns; ++column) {
    title += static_cast<char16_t>(frame.cells[static_cast<std::size_t>(column)].Char.UnicodeChar);
  }
  EXPECT_NE(title.find(u"Pr\u00fc"
                       u"fstand \U0001F600"),
            std::u16string::npos);
}

}  // namespace
