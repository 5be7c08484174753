/*
 * Checks the pure functions that work on connection settings, with no bus involved. The builders
 * at the top make small PPPoE and VPN profiles as nested dictionaries. The tests then follow the
 * order a dial needs: read the summary, find where the credentials live, decide whether a copy is
 * needed, and make it. The last tests cover the reply that carries a password and the UUIDs
 * generated by NewUuid.
 */
#include "platform/networkmanager/profile_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/networkmanager/nm_dbus_names.h"
#include "tests/support/table_rows.h"

namespace quenlow::networkmanager {
namespace {

// Rows are named by their `name` in test listings.
using ::quenlow::testing::PrintTo;

using VpnData = std::map<std::string, std::string>;

// The ipv4 section has nothing to do with credentials; it is there so that the copy test can show
// that unrelated settings are carried over.
SettingsDict PppoeProfile(const std::string& user, std::uint32_t password_flags) {
  SettingsDict settings;
  settings["connection"]["id"] = sdbus::Variant(std::string("Office"));
  settings["connection"]["uuid"] = sdbus::Variant(std::string("1111-2222"));
  settings["connection"]["type"] = sdbus::Variant(std::string("pppoe"));
  settings["pppoe"]["username"] = sdbus::Variant(user);
  settings["pppoe"]["password-flags"] = sdbus::Variant(password_flags);
  settings["ipv4"]["method"] = sdbus::Variant(std::string("auto"));
  return settings;
}

// A VPN keeps its values in a map of strings nested under "data", so even the password flags are
// text here, unlike the integer in a PPPoE profile.
SettingsDict VpnProfile(const VpnData& data) {
  SettingsDict settings;
  settings["connection"]["id"] = sdbus::Variant(std::string("Branch"));
  settings["connection"]["uuid"] = sdbus::Variant(std::string("3333"));
  settings["connection"]["type"] = sdbus::Variant(std::string("vpn"));
  settings["vpn"]["data"] = sdbus::Variant(data);
  return settings;
}

// The summary is all or nothing: one missing field gives no summary at all.
TEST(ProfileSettingsTest, SummaryNeedsIdUuidAndType) {
  const auto summary = ReadProfileSummary(PppoeProfile("alice", 1));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->id, "Office");
  EXPECT_EQ(summary->uuid, "1111-2222");
  EXPECT_EQ(summary->type, "pppoe");

  SettingsDict no_id = PppoeProfile("alice", 1);
  no_id["connection"].erase("id");
  EXPECT_FALSE(ReadProfileSummary(no_id).has_value());
  SettingsDict wrong_type = PppoeProfile("alice", 1);
  // A field holding the wrong D-Bus type must count as missing and not raise an exception out of
  // the reader.
  wrong_type["connection"]["type"] = sdbus::Variant(std::uint32_t{3});
  EXPECT_FALSE(ReadProfileSummary(wrong_type).has_value());
}

TEST(ProfileSettingsTest, OffersTheDialUpKindsAndEthernetOnlyWhenAsked) {
  for (const char* kind : {"pppoe", "gsm", "cdma", "vpn", "bluetooth"}) {
    EXPECT_TRUE(IsOfferedKind(kind, false)) << kind;
  }
  // Passing true shows that the ethernet switch admits ethernet only; Wi-Fi, loopback, bridges and
  // an empty type stay out regardless.
  for (const char* kind : {"802-11-wireless", "loopback", "bridge", ""}) {
    EXPECT_FALSE(IsOfferedKind(kind, true)) << kind;
  }
  EXPECT_FALSE(IsOfferedKind(kEthernetType, false));
  EXPECT_TRUE(IsOfferedKind(kEthernetType, true));
}

// When the stored profile can be activated as it is, and when a copy must carry the caller's
// user name or keep NetworkManager from using a stored password.
struct CopyCase {
  // Forms the test's name, so it must be unique and hold only letters, digits and underscores.
  const char* name;
  const char* stored_user = "";
  // The rows use 0 for a password the system has stored, 1 for one owned by an agent, 2 for one
  // that is not saved and 4 for one that is not required.
  std::uint32_t password_flags = 0;
  const char* caller_user = "";
  bool expect_copy = false;
};

class DialCopyDecisionTest : public ::testing::TestWithParam<CopyCase> {};

// Two things call for a copy: a caller's user name that is not empty and differs from the stored
// one, or flags of 0. So alice dialling alice's profile needs a copy with flags 0 but none with
// flags 1, and an empty caller name means that the stored user is kept.
TEST_P(DialCopyDecisionTest, Decides) {
  const CopyCase& row = GetParam();
  const SettingsDict settings = PppoeProfile(row.stored_user, row.password_flags);
  const CredentialSlot slot = FindCredentialSlot(settings, "pppoe");
  EXPECT_EQ(slot.setting, "pppoe");
  EXPECT_EQ(slot.stored_user, row.stored_user);
  EXPECT_EQ(NeedsDialCopy(slot, row.caller_user), row.expect_copy);
}

INSTANTIATE_TEST_SUITE_P(Cases, DialCopyDecisionTest,
                         ::testing::Values(CopyCase{.name = "SameUserAgentOwned",
                                                    .stored_user = "alice",
                                                    .password_flags = 1,
                                                    .caller_user = "alice",
                                                    .expect_copy = false},
                                           CopyCase{.name = "SameUserNotSaved",
                                                    .stored_user = "alice",
                                                    .password_flags = 2,
                                                    .caller_user = "alice",
                                                    .expect_copy = false},
                                           CopyCase{.name = "OtherUser",
                                                    .stored_user = "alice",
                                                    .password_flags = 1,
                                                    .caller_user = "bob",
                                                    .expect_copy = true},
                                           CopyCase{.name = "EmptyCallerKeepsStoredUser",
                                                    .stored_user = "alice",
                                                    .password_flags = 1,
                                                    .caller_user = "",
                                                    .expect_copy = false},
                                           CopyCase{.name = "StoredSystemPassword",
                                                    .stored_user = "alice",
                                                    .password_flags = 0,
                                                    .caller_user = "alice",
                                                    .expect_copy = true},
                                           CopyCase{.name = "PasswordNotRequired",
                                                    .stored_user = "alice",
                                                    .password_flags = 4,
                                                    .caller_user = "alice",
                                                    .expect_copy = false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ProfileSettingsTest, ProfilesWithoutCredentialsAreNeverCopied) {
  SettingsDict ethernet;
  ethernet["connection"]["type"] = sdbus::Variant(std::string(kEthernetType));
  const CredentialSlot slot = FindCredentialSlot(ethernet, kEthernetType);
  // An empty setting name means that the profile has no place for credentials. Even a different
  // user then forces no copy, since there would be nowhere to put the name.
  EXPECT_TRUE(slot.setting.empty());
  EXPECT_FALSE(NeedsDialCopy(slot, "bob"));

  // Ethernet gains credentials once it has an 802-1x section, where the user name is kept under
  // "identity" and not "username".
  ethernet["802-1x"]["identity"] = sdbus::Variant(std::string("alice"));
  ethernet["802-1x"]["password-flags"] = sdbus::Variant(std::uint32_t{1});
  const CredentialSlot dot1x = FindCredentialSlot(ethernet, kEthernetType);
  EXPECT_EQ(dot1x.setting, "802-1x");
  EXPECT_EQ(dot1x.stored_user, "alice");
}

// Starts from the hardest case, a profile with its password saved in the settings, so that the
// copy has to change the user and the flags and also drop the password.
TEST(ProfileSettingsTest, CopyCarriesTheCallersUserAndNoSavedPassword) {
  SettingsDict stored = PppoeProfile("alice", 0);
  stored["pppoe"]["password"] = sdbus::Variant(std::string("stored-secret"));
  const CredentialSlot slot = FindCredentialSlot(stored, "pppoe");
  const SettingsDict copy = MakeDialCopy(stored, slot, "bob", "9999-aaaa");

  // The copy needs a UUID of its own to exist beside the original, but keeps the id, which is the
  // name the entry is listed under.
  EXPECT_EQ(copy.at("connection").at("uuid").get<std::string>(), "9999-aaaa");
  EXPECT_EQ(copy.at("connection").at("id").get<std::string>(), "Office");
  // Keeps NetworkManager from bringing the copy up by itself; it exists for the one dial that
  // asked for it.
  EXPECT_FALSE(copy.at("connection").at("autoconnect").get<bool>());
  EXPECT_EQ(copy.at("pppoe").at("username").get<std::string>(), "bob");
  EXPECT_EQ(copy.at("pppoe").at("password-flags").get<std::uint32_t>(), nm::kSecretNotSaved);
  EXPECT_FALSE(copy.at("pppoe").contains("password"));
  EXPECT_EQ(copy.at("ipv4").at("method").get<std::string>(), "auto");
  // The stored settings themselves are untouched.
  EXPECT_EQ(stored.at("pppoe").at("username").get<std::string>(), "alice");
}

TEST(ProfileSettingsTest, VpnUserNameAndFlagsLiveInItsData) {
  const SettingsDict stored = VpnProfile({{"user", "alice"}, {"password-flags", "1"}});
  const CredentialSlot slot = FindCredentialSlot(stored, "vpn");
  EXPECT_TRUE(slot.vpn);
  EXPECT_EQ(slot.user_key, "user");
  EXPECT_EQ(slot.stored_user, "alice");
  // The text "1" in the data comes out as the number 1, so a slot looks the same to the copy
  // decision whatever kind of profile it came from.
  EXPECT_EQ(slot.password_flags, 1u);

  const SettingsDict copy = MakeDialCopy(stored, slot, "bob", "4444");
  const auto data = copy.at("vpn").at("data").get<VpnData>();
  EXPECT_EQ(data.at("user"), "bob");
  // The flags go back as text, because every value in the data map is a string.
  EXPECT_EQ(data.at("password-flags"), "2");

  // A plugin without a user key in its data takes the setting's user-name.
  const SettingsDict bare = VpnProfile({});
  const CredentialSlot bare_slot = FindCredentialSlot(bare, "vpn");
  const SettingsDict bare_copy = MakeDialCopy(bare, bare_slot, "bob", "5555");
  EXPECT_EQ(bare_copy.at("vpn").at("user-name").get<std::string>(), "bob");
}

// A PPPoE password sits directly in its setting, while a VPN's goes one level deeper, into a
// string map under "secrets". The first argument alone selects the layout.
TEST(ProfileSettingsTest, SecretsGoWhereNetworkManagerAsks) {
  const SettingsDict pppoe = SecretsReply("pppoe", "pw");
  EXPECT_EQ(pppoe.at("pppoe").at("password").get<std::string>(), "pw");
  const SettingsDict vpn = SecretsReply("vpn", "pw");
  EXPECT_EQ(vpn.at("vpn").at("secrets").get<VpnData>().at("password"), "pw");
}

// xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx with lower-case hex digits and V one of 8, 9, a, b.
bool IsVersionFourUuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    // Rejects both a missing dash at one of the four positions and a dash anywhere else.
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // Index 14 is the first digit after the second dash and holds the version; index 19 is the first
  // after the third dash and holds the variant. The length check above makes both safe to read.
  return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

TEST(ProfileSettingsTest, NewUuidsAreVersionFourAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string uuid = NewUuid();
    EXPECT_TRUE(IsVersionFourUuid(uuid)) << uuid;
    seen.insert(uuid);
  }
  // The set drops duplicates, so it reaches 20 only if no UUID came up twice.
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace quenlow::networkmanager
