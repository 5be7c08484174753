/*
 * Checks the binary value that names the shared connection, first through its encoder and decoder
 * and then through the quenlow-share tool that stores it. The codec tests work on bytes in memory
 * and pin the layout, the name limits and the reading of short or odd values. The tool tests run
 * the real program against a machine hive in a scratch directory, then open that hive directly and
 * decode what was written. Within one test the runs share the directory, so a value set by one run
 * is there for the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/networkmanager/shared_connection_value.h"
#include "platform/registry/registry.h"
#include "tests/support/table_rows.h"

namespace quenlow::networkmanager {
namespace {

// Rows are named by their `name` in test listings.
using ::quenlow::testing::PrintTo;

using testing::ChildProcess;
using testing::ReadFile;
using testing::ScratchDirectory;

// Reads four bytes, lowest first: 20 04 00 00 in hex gives 32 + 1024 = 1056. The last byte is
// widened before the shift so that a value of 0x80 or more does not land in the sign bit of an
// int. The caller must make sure that offset + 3 lies inside the vector.
std::uint32_t Uint32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

TEST(SharedConnectionValueTest, EncodesTheLayoutTheServiceReads) {
  const auto value = EncodeSharedConnection(u"ダイヤルアップ ISP");
  ASSERT_TRUE(value.has_value());
  ASSERT_EQ(value->size(), kSharedConnectionValueSize);
  EXPECT_EQ(Uint32At(*value, 0), 1056u);
  EXPECT_EQ(Uint32At(*value, 4), 0u);     // not a LAN connection
  // The record starts at offset 8 and counts its own size field: 1056 - 8 = 1048. The name follows
  // at offset 12.
  EXPECT_EQ(Uint32At(*value, 8), 1048u);  // the entry-name record's size
  EXPECT_EQ((*value)[12], 0xC0);          // "ダ" U+30C0, little-endian
  EXPECT_EQ((*value)[13], 0x30);
  EXPECT_EQ(DecodeSharedConnection(*value), u"ダイヤルアップ ISP");
}

// A name must have 1 to 256 characters and no control character such as a tab. The last two checks
// stand on either side of the upper limit.
TEST(SharedConnectionValueTest, RefusesNamesNoEntryCanHave) {
  EXPECT_FALSE(EncodeSharedConnection(u"").has_value());
  EXPECT_FALSE(EncodeSharedConnection(u"tab\there").has_value());
  EXPECT_TRUE(EncodeSharedConnection(std::u16string(256, u'x')).has_value());
  EXPECT_FALSE(EncodeSharedConnection(std::u16string(257, u'x')).has_value());
}

// The service's reading rules, on values written by other tools.
struct DecodeCase {
  // Becomes part of the test's name, so it must be unique among the rows and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::uint8_t> value;
  std::u16string expected;
};

class DecodeSharedConnectionTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeSharedConnectionTest, Reads) {
  EXPECT_EQ(DecodeSharedConnection(GetParam().value), GetParam().expected);
}

// A value whose name part (from offset 12) holds `name_bytes`.
std::vector<std::uint8_t> Header(const std::vector<std::uint8_t>& name_bytes) {
  // The 12 header bytes stay zero, so rows that expect a name also show that the decoder reads it
  // without relying on the sizes in the header.
  std::vector<std::uint8_t> value(12 + name_bytes.size(), 0);
  for (std::size_t i = 0; i < name_bytes.size(); ++i) value[12 + i] = name_bytes[i];
  return value;
}

// In EndsAtTheTerminator the zero unit at offset 14 ends the name, so the B after it is not read.
// LargerThan1056 is one byte over the full size and yields an empty name although its bytes are
// not zero.
INSTANTIATE_TEST_SUITE_P(
    Values, DecodeSharedConnectionTest,
    ::testing::Values(
        DecodeCase{.name = "Empty", .value = {}, .expected = u""},
        DecodeCase{
            .name = "HeaderOnly", .value = std::vector<std::uint8_t>(12, 0), .expected = u""},
        DecodeCase{.name = "EndsAtTheValue", .value = Header({'A', 0, 'B', 0}), .expected = u"AB"},
        DecodeCase{.name = "EndsAtTheTerminator",
                   .value = Header({'A', 0, 0, 0, 'B', 0}),
                   .expected = u"A"},
        DecodeCase{
            .name = "OddTrailingByteIgnored", .value = Header({'A', 0, 'B'}), .expected = u"A"},
        DecodeCase{.name = "LargerThan1056",
                   .value = std::vector<std::uint8_t>(1057, 'A'),
                   .expected = u""}),
    [](const auto& row) { return std::string(row.param.name); });

// The 1044 bytes after the header hold 522 characters with no terminator among them, so only the
// limit can end the name at 256.
TEST(SharedConnectionValueTest, StopsAfter256Characters) {
  std::vector<std::uint8_t> value(kSharedConnectionValueSize, 0);
  for (std::size_t i = 12; i < value.size(); i += 2) value[i] = 'x';
  EXPECT_EQ(DecodeSharedConnection(value), std::u16string(256, u'x'));
}

// The administration tool, run as an administrator would, on a machine hive of its own.
class QuenlowShareTest : public ::testing::Test {
 protected:
  struct Run {
    // Stays -1 when the tool gives no exit status within the 30 seconds Share waits, which no
    // expected status matches.
    int status = -1;
    std::string output;
  };

  Run Share(const std::vector<std::string>& args) {
    std::vector<std::string> argv{QUENLOW_SHARE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // Each run writes to a file of its own, output1, output2 and so on, so the text of an earlier
    // run cannot satisfy a later check.
    const auto output = scratch_.path() / ("output" + std::to_string(++runs_));
    ChildProcess tool(argv, {{"QUENLOW_ROOT", scratch_.path().string()}}, output);
    const auto status = tool.Wait(std::chrono::seconds(30));
    return {status.value_or(-1), ReadFile(output)};
  }

  std::filesystem::path Hive() const { return scratch_.path() / "var/lib/quenlow/machine.reg"; }

  ScratchDirectory scratch_;
  int runs_ = 0;
};

TEST_F(QuenlowShareTest, SetsShowsAndClearsTheValue) {
  const Run set = Share({"set", "会社の ISP"});
  EXPECT_EQ(set.status, 0) << set.output;
  EXPECT_NE(set.output.find("会社の ISP"), std::string::npos);

  // What the service will read: the binary value in the machine hive.
  registry::RegistryKey key;
  ASSERT_TRUE(registry::RegistryKey::OpenFile(Hive(), registry::Root::kLocalMachine,
                                              kSharedAccessKey, false, key)
                  .ok());
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(key.ReadBinary(kSharedConnectionValueName, bytes).ok());
  EXPECT_EQ(DecodeSharedConnection(bytes), u"会社の ISP");

  const Run show = Share({"show"});
  EXPECT_EQ(show.status, 0);
  EXPECT_EQ(show.output, "会社の ISP\n");

  EXPECT_EQ(Share({"clear"}).status, 0);
  // Starts as true so that the check below fails unless the call really reports the value as gone.
  // The key was opened before the tool cleared it, so it must also notice a change made by another
  // process.
  bool exists = true;
  ASSERT_TRUE(key.ValueExists(kSharedConnectionValueName, exists).ok());
  EXPECT_FALSE(exists);
  EXPECT_EQ(Share({"show"}).output, "共有する接続は設定されていません。\n");
  EXPECT_EQ(Share({"clear"}).status, 0);  // clearing twice is fine
}

// Every refusal exits with 2, and the missing hive at the end shows that none of them got as far
// as writing. The 257 characters are one over the limit, and the last argument is not valid UTF-8.
TEST_F(QuenlowShareTest, RefusesBadInput) {
  EXPECT_EQ(Share({}).status, 2);
  EXPECT_EQ(Share({"set"}).status, 2);
  EXPECT_EQ(Share({"frobnicate"}).status, 2);
  EXPECT_EQ(Share({"set", std::string(257, 'x')}).status, 2);
  EXPECT_EQ(Share({"set", "\xff\xfe broken"}).status, 2);
  EXPECT_FALSE(std::filesystem::exists(Hive()));
}

TEST_F(QuenlowShareTest, ShowReportsAValueOfTheWrongType) {
  registry::RegistryKey key;
  // No run of the tool has created the hive yet, so the test makes its directory and the key
  // itself.
  std::filesystem::create_directories(Hive().parent_path());
  ASSERT_TRUE(registry::RegistryKey::OpenFile(Hive(), registry::Root::kLocalMachine,
                                              kSharedAccessKey, true, key)
                  .ok());
  ASSERT_TRUE(key.WriteString(kSharedConnectionValueName, "Office").ok());
  const Run show = Share({"show"});
  // A stored value that cannot be used exits with 1, apart from the 2 for bad arguments, and the
  // message must name the command that replaces it.
  EXPECT_EQ(show.status, 1);
  EXPECT_NE(show.output.find("quenlow-share set"), std::string::npos);
}

}  // namespace
}  // namespace quenlow::networkmanager
