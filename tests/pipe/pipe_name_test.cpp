/*
 * Checks how a pipe name becomes a host and port, and how QUENLOW_PORT decides or blocks that
 * port. Two tables drive it, and each row becomes one test named by its label. The name rows run
 * with the variable unset, so a good name has to give kDefaultPort. The port rows set the variable
 * and then ask three times: as a client, as a service and through ParsePipeName, whose answer has
 * to agree with the client's. The environment belongs to the whole process, so these tests can't
 * share it with others running at the same time.
 */
#include <optional>
#include <ostream>
#include <string>

#include "gtest/gtest.h"
#include "platform/pipe/message_pipe.h"
#include "tests/pipe/pipe_test_support.h"

namespace quenlow::pipe {
namespace {

using testing::ScopedEnvironment;

struct NameCase {
  const char* label;
  const char* name;
  std::optional<std::string> host;  // nothing: malformed
};
// Names the row in test output instead of dumping its bytes.
void PrintTo(const NameCase& row, std::ostream* out) { *out << row.label; }

class PipeNameTest : public ::testing::TestWithParam<NameCase> {
 protected:
  // As a fixture member this is built before the test body runs, so a QUENLOW_PORT set in the
  // calling shell can't upset the kDefaultPort check.
  ScopedEnvironment no_port_override_{"QUENLOW_PORT", std::nullopt};
};

TEST_P(PipeNameTest, ParsesHostOrRejects) {
  const NameCase& row = GetParam();
  const std::optional<PipeAddress> address = ParsePipeName(row.name);
  // A mismatch ends the test here, so row.host is sure to hold a value when the block below
  // dereferences it.
  ASSERT_EQ(address.has_value(), row.host.has_value());
  if (address) {
    EXPECT_EQ(address->host, *row.host);
    EXPECT_EQ(address->port, kDefaultPort);
  }
}

// C++ escaping doubles each backslash: the EmptyHost row is really \\\pipe\Quenlow, two leading
// backslashes followed at once by the separator. Labels become part of the test names, so they
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, PipeNameTest,
    ::testing::Values(
        NameCase{.label = "LowerCase", .name = "\\\\SERVER\\pipe\\Quenlow", .host = "SERVER"},
        NameCase{.label = "UpperCase", .name = "\\\\SERVER\\PIPE\\Quenlow", .host = "SERVER"},
        NameCase{.label = "MixedCase", .name = "\\\\gw\\PiPe\\Quenlow", .host = "gw"},
        NameCase{.label = "DotIsThisMachine", .name = "\\\\.\\PIPE\\Quenlow", .host = "localhost"},
        NameCase{.label = "OtherNameSamePort", .name = "\\\\gw\\pipe\\other", .host = "gw"},
        NameCase{.label = "Ipv4Literal", .name = "\\\\127.0.0.1\\pipe\\q", .host = "127.0.0.1"},
        NameCase{.label = "Ipv6Literal", .name = "\\\\::1\\pipe\\q", .host = "::1"},
        NameCase{.label = "NoLeadingBackslashes", .name = "SERVER\\pipe\\Quenlow", .host = {}},
        NameCase{.label = "OneLeadingBackslash", .name = "\\SERVER\\pipe\\Quenlow", .host = {}},
        NameCase{.label = "EmptyHost", .name = "\\\\\\pipe\\Quenlow", .host = {}},
        NameCase{.label = "HostOnly", .name = "\\\\SERVER", .host = {}},
        NameCase{.label = "NoPipePart", .name = "\\\\SERVER\\Quenlow", .host = {}},
        NameCase{.label = "WrongKind", .name = "\\\\SERVER\\mailslot\\Quenlow", .host = {}},
        NameCase{.label = "NoName", .name = "\\\\SERVER\\pipe\\", .host = {}},
        NameCase{.label = "Empty", .name = "", .host = {}}),
    [](const ::testing::TestParamInfo<NameCase>& test) { return test.param.label; });

struct PortCase {
  const char* label;
  std::optional<std::string> variable;  // nothing: unset
  std::optional<std::uint16_t> client;  // nothing: refused (kInvalidPort)
  // Read like `client`; the two differ only in the row for "0", where the client is refused and
  // the service gets 0.
  std::optional<std::uint16_t> service;
};
// Names the row in test output instead of dumping its bytes.
void PrintTo(const PortCase& row, std::ostream* out) { *out << row.label; }

// Turns a Result into an optional, so that success and refusal both compare with a table column. A
// refusal with another code fails the test here, yet the caller's comparison still runs.
std::optional<std::uint16_t> PortOrNothing(const Result<std::uint16_t>& port) {
  if (port.ok()) return *port;
  EXPECT_EQ(port.code(), ErrorCode::kInvalidPort);
  return std::nullopt;
}

class ConfiguredPortTest : public ::testing::TestWithParam<PortCase> {};

// A value that is no port is refused, never quietly replaced by 4932; 0 means "any free port",
// which only a listener can use.
TEST_P(ConfiguredPortTest, UsesTheVariableOrRefusesIt) {
  const PortCase& row = GetParam();
  // Has to live to the end of the body, because all three lookups below read the variable.
  const ScopedEnvironment variable("QUENLOW_PORT", row.variable);
  EXPECT_EQ(PortOrNothing(ConfiguredPort(PortUse::kClient)), row.client);
  EXPECT_EQ(PortOrNothing(ConfiguredPort(PortUse::kService)), row.service);
  // The name itself is well formed, so only the port can make this fail. With "0" it gives no
  // address, as a parsed name follows the client's rule.
  const std::optional<PipeAddress> address = ParsePipeName("\\\\.\\pipe\\Quenlow");
  EXPECT_EQ(address.has_value(), row.client.has_value());
  // The EXPECT above doesn't stop the test, so both sides are checked before they are
  // dereferenced.
  if (address && row.client) {
    EXPECT_EQ(address->port, *row.client);
  }
}

constexpr std::optional<std::uint16_t> kRefused = std::nullopt;

// 65535 is the largest 16-bit value. 65536 cut to 16 bits would be 0, which a service would take
// for "any free port", so it must be refused before any narrowing. The last two rows rule out a
// parser that, like strtol, skips leading blanks or stops at the first non-digit.
INSTANTIATE_TEST_SUITE_P(
    Ports, ConfiguredPortTest,
    ::testing::Values(
        PortCase{.label = "Unset", .variable = {}, .client = 4932, .service = 4932},
        PortCase{.label = "Empty", .variable = "", .client = 4932, .service = 4932},
        PortCase{.label = "Valid", .variable = "5001", .client = 5001, .service = 5001},
        PortCase{.label = "Lowest", .variable = "1", .client = 1, .service = 1},
        PortCase{.label = "Highest", .variable = "65535", .client = 65535, .service = 65535},
        PortCase{.label = "Zero", .variable = "0", .client = kRefused, .service = 0},
        PortCase{.label = "TooLarge", .variable = "65536", .client = kRefused, .service = kRefused},
        PortCase{
            .label = "Huge", .variable = "99999999999", .client = kRefused, .service = kRefused},
        PortCase{.label = "Negative", .variable = "-1", .client = kRefused, .service = kRefused},
        PortCase{
            .label = "NotANumber", .variable = "http", .client = kRefused, .service = kRefused},
        PortCase{
            .label = "TrailingJunk", .variable = "5001x", .client = kRefused, .service = kRefused},
        PortCase{
            .label = "LeadingSpace", .variable = " 5001", .client = kRefused, .service = kRefused}),
    [](const ::testing::TestParamInfo<PortCase>& test) { return test.param.label; });

}  // namespace
}  // namespace quenlow::pipe
