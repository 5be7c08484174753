// The --json output: one object per line, escaping exactly as quenlowctl has always written it,
// members in the order they were set, and bytes that are not UTF-8 replaced, never written raw.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "client/ctl/command_output.h"
#include "tests/support/table_rows.h"

namespace quenlow::ctl {
namespace {

// Rows are named by their `name` in test listings.
using ::quenlow::testing::PrintTo;
using ::quenlow::testing::RowName;

struct TextCase {
  const char* name;
  std::string text;
  std::string written;  // the member's value as written
};

class JsonTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(JsonTextTest, WritesTheTextAsBefore) {
  JsonObject object = JsonObject::object();
  object["text"] = GetParam().text;
  EXPECT_EQ(JsonText(object), R"({"text":)" + GetParam().written + "}");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonTextTest,
    ::testing::Values(
        TextCase{.name = "Plain", .text = "Office", .written = "\"Office\""},
        TextCase{.name = "Empty", .text = "", .written = "\"\""},
        TextCase{.name = "QuoteAndBackslash", .text = "a\"b\\c", .written = R"("a\"b\\c")"},
        TextCase{.name = "LineBreaksAndTab", .text = "a\r\nb\tc", .written = R"("a\r\nb\tc")"},
        TextCase{.name = "BackspaceAndFormFeed", .text = "a\bb\fc", .written = R"("a\bb\fc")"},
        TextCase{.name = "OtherControl", .text = "a\x01z\x1f", .written = R"("a\u0001z\u001f")"},
        TextCase{.name = "Delete", .text = "\x7f", .written = R"("\u007f")"},
        TextCase{.name = "JapaneseAsItIs", .text = "接続完了", .written = "\"接続完了\""},
        TextCase{.name = "Slash", .text = "a/b", .written = "\"a/b\""},
        // Not UTF-8: each bad byte becomes U+FFFD and the rest of the text stays.
        TextCase{.name = "RawCp932", .text = "\x82\xa0", .written = "\"��\""},
        TextCase{.name = "LoneContinuation", .text = "a\x80z", .written = "\"a�z\""},
        TextCase{.name = "CutSequence", .text = "ok\xe6\x8e", .written = "\"ok�\""},
        TextCase{.name = "Overlong", .text = "\xc0\xaf", .written = "\"��\""},
        TextCase{.name = "Surrogate", .text = "\xed\xa0\x80", .written = "\"���\""}),
    RowName<TextCase>);

TEST(JsonTextTest, WhatIsWrittenIsValidJsonThatReadsBackUnchanged) {
  std::string all;
  for (int c = 1; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  all += "本社 ISP";
  JsonObject object = JsonObject::object();
  object["text"] = all;
  object["damaged"] = "a\xff";
  const auto read = JsonObject::parse(JsonText(object), nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(read.is_discarded());
  EXPECT_EQ(read["text"], all);
  EXPECT_EQ(read["damaged"], "a\xef\xbf\xbd");
}

TEST(JsonTextTest, MembersOfEveryKindInTheOrderSet) {
  JsonObject items = JsonObject::array();
  items.push_back({{"name", "A"}, {"shared", true}});
  items.push_back({{"name", "B"}, {"shared", false}});
  JsonObject object = ResultObject(Subcommand::kEntries, "GATEWAY");
  object["ok"] = true;
  object["error_code"] = -111;
  object["entries"] = items;
  object["none"] = JsonObject::array();
  EXPECT_EQ(JsonText(object),
            R"({"command":"entries","server":"GATEWAY","ok":true,"error_code":-111,)"
            R"("entries":[{"name":"A","shared":true},{"name":"B","shared":false}],"none":[]})");
  // Without a server, "command" alone starts the object.
  EXPECT_EQ(JsonText(ResultObject(Subcommand::kHangup)), R"({"command":"hangup"})");
}

TEST(CommandOutputTest, EachObjectIsOneLineAndMessagesGoToStandardError) {
  std::ostringstream out;
  std::ostringstream err;
  CommandOutput output(out, err, /*json=*/true);
  JsonObject first = ResultObject(Subcommand::kDial);
  first["text"] = "行1\n行2";
  output.Json(first);
  output.Json(ResultObject(Subcommand::kProbe));
  output.Error("失敗しました");
  EXPECT_EQ(out.str(), "{\"command\":\"dial\",\"text\":\"行1\\n行2\"}\n{\"command\":\"probe\"}\n");
  EXPECT_EQ(err.str(), "quenlowctl: 失敗しました\n");
}

}  // namespace
}  // namespace quenlow::ctl
