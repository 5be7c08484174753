// The --json writer: escaping, and that what it writes reads back as the same text.
#include "client/ctl/json_object.h"

#include <gtest/gtest.h>

#include "tests/quenlowctl/json_reader.h"
#include "tests/support/table_rows.h"

namespace quenlow::ctl {
namespace {

// Rows are named by their `name` in test listings.
using ::quenlow::testing::PrintTo;

using testing::ParseJson;

// One row gives the text passed to JsonQuote and the literal expected back, with the surrounding
// quotes counted as part of it.
struct QuoteCase {
  const char* name;
  std::string text;
  std::string quoted;
};

class JsonQuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(JsonQuoteTest, EscapesWhatJsonRequires) {
  EXPECT_EQ(JsonQuote(GetParam().text), GetParam().quoted);
}

// The expected side mostly uses raw strings, so R"("a\r\nb\tc")" holds backslashes and letters,
// while the same escapes in `text` are real control characters. The z after \x01 also ends that
// hex escape, which would otherwise swallow a following hex digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonQuoteTest,
    ::testing::Values(
        QuoteCase{.name = "Plain", .text = "Office", .quoted = "\"Office\""},
        QuoteCase{.name = "Empty", .text = "", .quoted = "\"\""},
        QuoteCase{.name = "QuoteAndBackslash", .text = "a\"b\\c", .quoted = R"("a\"b\\c")"},
        QuoteCase{.name = "LineBreaksAndTab", .text = "a\r\nb\tc", .quoted = R"("a\r\nb\tc")"},
        QuoteCase{.name = "OtherControl", .text = "a\x01z\x1f", .quoted = R"("a\u0001z\u001f")"},
        QuoteCase{.name = "Delete", .text = "\x7f", .quoted = R"("\u007f")"},
        QuoteCase{.name = "JapaneseAsItIs", .text = "接続完了", .quoted = "\"接続完了\""},
        QuoteCase{.name = "Slash", .text = "a/b", .quoted = "\"a/b\""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(JsonObjectTest, EveryAsciiCharacterReadsBackUnchanged) {
  std::string all;
  // Runs from 0x01 to 0x7f, 127 characters in all; NUL is left out. The Japanese text added
  // afterwards brings in multi-byte characters.
  for (int c = 1; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  all += "本社 ISP";
  const auto value = ParseJson(JsonObject().AddString("text", all).Text());
  ASSERT_TRUE(value.has_value());
  // Has to stop the test here, because the next line dereferences what Find returns.
  ASSERT_NE(value->Find("text"), nullptr);
  EXPECT_EQ(value->Find("text")->string(), all);
}

// Compares the exact text, so a change in member order, spacing or number format fails here even
// if the JSON stays equivalent. The negative number and the empty array are the edge cases.
TEST(JsonObjectTest, MembersOfEveryKindInOrder) {
  std::vector<JsonObject> items;
  items.push_back(JsonObject().AddString("name", "A").AddBool("shared", true));
  items.push_back(JsonObject().AddString("name", "B").AddBool("shared", false));
  const std::string text = JsonObject()
                               .AddString("command", "entries")
                               .AddBool("ok", true)
                               .AddNumber("error_code", -111)
                               .AddObjectArray("entries", items)
                               .AddObjectArray("none", {})
                               .Text();
  EXPECT_EQ(text,
            R"({"command":"entries","ok":true,"error_code":-111,)"
            R"("entries":[{"name":"A","shared":true},{"name":"B","shared":false}],"none":[]})");
  // Guards the expected literal itself: a typing slip matched by the writer would still have to
  // parse.
  EXPECT_TRUE(ParseJson(text).has_value());
}

}  // namespace
}  // namespace quenlow::ctl
