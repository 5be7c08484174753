/*
 * Checks the binary registry value that names the shared connection, first as bytes and then as
 * the service reads it. The value tests call the encoder and decoder directly. The fixture tests
 * put a machine hive into the temporary root and compare the name read from it with the first line
 * of the `QueryEntry` reply. `UsePhonebook` must come before `Serve`, which needs the listener
 * state it creates. Hive faults leave that first line empty and arrive in `notices_`.
 */
#include "service/core/shared_connection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/registry/registry.h"
#include "service/core/shared_connection_value.h"
#include "tests/service/service_fixture.h"

namespace quenlow::service {
namespace {

// Reads four bytes, lowest first: 20 04 00 00 gives 0x20 + 0x04 * 256 = 1056. The top byte is cast
// before the shift because a `uint8_t` promotes to `int`, which cannot hold a byte of 0x80 or more
// shifted by 24. There is no bounds check, so `offset + 3` must lie inside the vector.
std::uint32_t Uint32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

TEST(SharedConnectionValueTest, EncodesTheLayoutWindowsWrites) {
  const auto value = EncodeSharedConnection(u"ダイヤルアップ ISP");
  ASSERT_TRUE(value.has_value());
  // An assertion, not an expectation: the fixed offsets below, up to 528 + 3, are read without a
  // check.
  ASSERT_EQ(value->size(), kSharedConnectionValueSize);
  EXPECT_EQ(Uint32At(*value, 0), 1056u);
  EXPECT_EQ(Uint32At(*value, 4), 0u);     // not a LAN connection
  // The record starts after two four-byte fields, hence 1056 - 8 = 1048. Its name begins at 12,
  // after its own size field. Room for 256 characters and a terminator takes 514 bytes, up to 526,
  // and the next four-byte field is aligned to 528.
  EXPECT_EQ(Uint32At(*value, 8), 1048u);  // the entry-name record's size
  EXPECT_EQ((*value)[12], 0xC0);          // "ダ" U+30C0, little-endian
  EXPECT_EQ((*value)[13], 0x30);
  EXPECT_EQ(Uint32At(*value, 528), 1u);  // a phonebook entry for all users
  EXPECT_EQ(DecodeSharedConnection(*value), u"ダイヤルアップ ISP");
}

TEST(SharedConnectionValueTest, RefusesNamesNoEntryCanHave) {
  EXPECT_FALSE(EncodeSharedConnection(u"").has_value());
  EXPECT_FALSE(EncodeSharedConnection(u"tab\there").has_value());
  EXPECT_FALSE(EncodeSharedConnection(u"del\x7F").has_value());
  // The length limit is tested from both sides: the longest name survives the round trip whole,
  // and one more character is refused instead of cut off.
  const std::u16string longest(ras::kMaxEntryNameChars, u'x');
  ASSERT_TRUE(EncodeSharedConnection(longest).has_value());
  EXPECT_EQ(DecodeSharedConnection(*EncodeSharedConnection(longest)), longest);
  EXPECT_FALSE(EncodeSharedConnection(longest + u'x').has_value());
}

// A value in the layout other tools may write: a header, the name and maybe a terminator.
std::vector<std::uint8_t> SharedValue(const std::u16string& name, bool terminator,
                                      std::size_t pad_to = 0) {
  // Twelve header bytes come before the name. The first field reads as 32, which is not the length
  // of any value built in these tests, so the cases also show that reading does not depend on that
  // field matching.
  std::vector<std::uint8_t> bytes(12, 0);
  bytes[0] = 0x20;
  for (char16_t c : name) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (terminator) bytes.insert(bytes.end(), {0, 0});
  // Padding only grows the value. "Big" with its terminator takes 12 + 6 + 2 = 20 bytes, and zeros
  // fill the rest up to 1056 or 1057, the two sides of the size limit.
  if (bytes.size() < pad_to) bytes.resize(pad_to, 0);
  return bytes;
}

struct SharedCase {
  const char* name;
  std::optional<registry::Value> value;  // nothing: the value is absent
  std::u16string expected;
};

// The service's reading rules, through the machine hive and the entry list.
TEST_F(ServiceCoreTest, SharedConnectionValueVariants) {
  // The listener state is made once and kept while the hive changes under it, so each `QueryEntry`
  // has to see the current hive and not a remembered name.
  UsePhonebook("[A]\n");
  // The row with the embedded zero passes a length of 3, since a plain literal would end at the
  // zero. 522 characters make 12 + 1044 = 1056 bytes, the largest size still read, so only the
  // character limit can cut that name to 256.
  const SharedCase cases[] = {
      {.name = "as quenlow-admin writes it",
       .value = registry::Value::Binary(*EncodeSharedConnection(u"本社 ISP")),
       .expected = u"本社 ISP"},
      {.name = "binary with terminator",
       .value = registry::Value::Binary(SharedValue(u"本社 ISP", true)),
       .expected = u"本社 ISP"},
      {.name = "text after the terminator is not read",
       .value = registry::Value::Binary(SharedValue(std::u16string(u"A\0B", 3), false)),
       .expected = u"A"},
      {.name = "name without terminator ends with the value",
       .value = registry::Value::Binary(SharedValue(u"Office", false)),
       .expected = u"Office"},
      {.name = "odd trailing byte is ignored",
       .value =
           [] {
             // "Ab" fills bytes 12 to 15 and 'C' becomes byte 16, half a UTF-16 unit. The reader
             // must drop it and not look for a second byte past the end.
             auto v = SharedValue(u"Ab", false);
             v.push_back('C');
             return registry::Value::Binary(v);
           }(),
       .expected = u"Ab"},
      {.name = "at most 256 characters",
       .value = registry::Value::Binary(SharedValue(std::u16string(300, u'x'), false)),
       .expected = std::u16string(256, u'x')},
      {.name = "a full value without terminator stops at 256 characters",
       .value = registry::Value::Binary(SharedValue(std::u16string(522, u'x'), false)),
       .expected = std::u16string(256, u'x')},
      {.name = "exactly 12 bytes",
       .value = registry::Value::Binary(std::vector<std::uint8_t>(12)),
       .expected = u""},
      {.name = "fewer than 12 bytes",
       .value = registry::Value::Binary(std::vector<std::uint8_t>(5, 1)),
       .expected = u""},
      {.name = "empty binary value",
       .value = registry::Value::Binary(std::vector<std::uint8_t>()),
       .expected = u""},
      {.name = "exactly 1056 bytes",
       .value = registry::Value::Binary(SharedValue(u"Big", true, 1056)),
       .expected = u"Big"},
      {.name = "larger than 1056 bytes",
       .value = registry::Value::Binary(SharedValue(u"Big", true, 1057)),
       .expected = u""},
      {.name = "string type", .value = registry::Value::String("本社 ISP"), .expected = u""},
      {.name = "number type", .value = registry::Value::Dword(7), .expected = u""},
      {.name = "absent", .value = std::nullopt, .expected = u""},
  };
  for (const auto& c : cases) {
    // Each case starts without the previous hive. Otherwise the absent case, which writes no
    // value, would find the one left by the case before it. Removing a file that does not exist is
    // no error, so the first pass works too.
    std::filesystem::remove(machine_hive_path());
    registry::RegistryKey key;
    ASSERT_TRUE(registry::RegistryKey::Open(registry::Root::kLocalMachine, kSharedAccessKey,
                                            /*create=*/true, key)
                    .ok());
    if (c.value) {
      ASSERT_TRUE(key.WriteValue(kSharedConnectionValueName, *c.value).ok()) << c.name;
    }
    // The name is checked twice: read directly, then through request dispatch, where it also
    // passes through CP932.
    EXPECT_EQ(GetSharedConnectionName(), c.expected) << c.name;
    // The entry list's first line carries it.
    const std::string first_line = Serve("QueryEntry").substr(0, Serve("QueryEntry").find("\r\n"));
    EXPECT_EQ(codepage::Utf8ToUtf16(first_line), c.expected) << c.name;
  }
}

TEST_F(ServiceCoreTest, MissingKeyOrDamagedHiveMeansNothingShared) {
  UsePhonebook("[A]\n");
  EXPECT_EQ(GetSharedConnectionName(), u"");
  EXPECT_EQ(Serve("QueryEntry"), "\r\n1\r\nA\r\n");
  EXPECT_TRUE(notices_.hive_problems.empty()) << "no hive yet is no problem";

  // Neither line is valid: the first is no registry header and the second lacks its closing
  // bracket.
  const std::string damaged = "this is no registry file\n[HKEY_LOCAL_MACHINE\\X\n";
  SetMachineHive(damaged);
  EXPECT_EQ(Serve("QueryEntry"), "\r\n1\r\nA\r\n");
  EXPECT_EQ(quenlow::testing::ReadTextFile(machine_hive_path()), damaged) << "never rewritten";
  // The administrator hears why nothing is shared, with the file named.
  ASSERT_EQ(notices_.hive_problems.size(), 1u);
  // One request was served since the damage, so one notice is expected. `ReadSharedConnectionName`
  // still reports the failure that the reply shows only as an empty first line.
  EXPECT_TRUE(IsHiveDamage(notices_.hive_problems[0].code));
  EXPECT_EQ(notices_.hive_problems[0].file, machine_hive_path().string());
  EXPECT_FALSE(ReadSharedConnectionName().ok());
}

// The service runs as its own user: a machine hive that user may not read (quenlow-admin once
// wrote it 0600 root:root) shares nothing, and says so.
TEST_F(ServiceCoreTest, AMachineHiveTheServiceMayNotReadSharesNothingAndSaysWhy) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  UsePhonebook("[A]\n");
  // The hive is valid and shares A before its permissions are taken away, so the empty first line
  // in the reply can come only from the failed open.
  ShareEntry(u"A");
  ASSERT_EQ(::chmod(machine_hive_path().c_str(), 0), 0);
  EXPECT_EQ(Serve("QueryEntry"), "\r\n1\r\nA\r\n");
  ASSERT_EQ(notices_.hive_problems.size(), 1u);
  // The code and errno tell a permission problem from a damaged hive, which the administrator
  // would have to mend differently.
  EXPECT_EQ(notices_.hive_problems[0].code, ErrorCode::kFileOpen);
  EXPECT_EQ(notices_.hive_problems[0].system_error, EACCES);
}

}  // namespace
}  // namespace quenlow::service
