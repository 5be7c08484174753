#include "service/core/shared_connection.h"

#include "platform/registry/registry.h"
#include "tests/service/service_fixture.h"

namespace quenlow::service {
namespace {

std::vector<std::uint8_t> SharedValue(const std::u16string& name, bool terminator,
                                      std::size_t pad_to = 0) {
  std::vector<std::uint8_t> bytes(12, 0);
  bytes[0] = 0x20;
  for (char16_t c : name) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (terminator) bytes.insert(bytes.end(), {0, 0});
  if (bytes.size() < pad_to) bytes.resize(pad_to, 0);
  return bytes;
}

struct SharedCase {
  const char* name;
  std::optional<registry::Value> value;  // nothing: the value is absent
  std::u16string expected;
};

TEST_F(ServiceCoreTest, SharedConnectionValueVariants) {
  UsePhonebook("[A]\n");
  const SharedCase cases[] = {
      {.name = "binary with terminator",
       .value = registry::Value::Binary(SharedValue(u"本社 ISP", true)),
       .expected = u"本社 ISP"},
      {.name = "name without terminator ends with the value",
       .value = registry::Value::Binary(SharedValue(u"Office", false)),
       .expected = u"Office"},
      {.name = "odd trailing byte is ignored",
       .value =
           [] {
             auto v = SharedValue(u"Ab", false);
             v.push_back('C');
             return registry::Value::Binary(v);
           }(),
       .expected = u"Ab"},
      {.name = "at most 256 characters",
       .value = registry::Value::Binary(SharedValue(std::u16string(300, u'x'), false)),
       .expected = std::u16string(256, u'x')},
      {.name = "exactly 12 bytes",
       .value = registry::Value::Binary(std::vector<std::uint8_t>(12)),
       .expected = u""},
      {.name = "fewer than 12 bytes",
       .value = registry::Value::Binary(std::vector<std::uint8_t>(5, 1)),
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
    std::filesystem::remove(machine_hive_path());
    registry::RegistryKey key;
    ASSERT_TRUE(registry::RegistryKey::Open(registry::Root::kLocalMachine, kSharedAccessKey,
                                            /*create=*/true, key)
                    .ok());
    if (c.value) {
      ASSERT_TRUE(key.WriteValue(kSharedConnectionValue, *c.value).ok()) << c.name;
    }
    EXPECT_EQ(GetSharedConnectionName(), c.expected) << c.name;
    // The entry list's first line carries it.
    const std::string first_line = Serve("QueryEntry").substr(0, Serve("QueryEntry").find("\r\n"));
    EXPECT_EQ(codepage::Utf8ToUtf16(first_line), c.expected) << c.name;
  }
}

TEST_F(ServiceCoreTest, MissingKeyOrDamagedHiveMeansNothingShared) {
  UsePhonebook("[A]\n");
  EXPECT_EQ(GetSharedConnectionName(), u"");
  const std::string damaged = "this is no registry file\n[HKEY_LOCAL_MACHINE\\X\n";
  SetMachineHive(damaged);
  EXPECT_EQ(Serve("QueryEntry"), "\r\n1\r\nA\r\n");
  EXPECT_EQ(quenlow::testing::ReadTextFile(machine_hive_path()), damaged) << "never rewritten";
}

}  // namespace
}  // namespace quenlow::service
