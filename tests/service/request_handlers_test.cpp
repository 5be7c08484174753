/*
 * Sends requests to the service core and checks the reply together with what the request leaves
 * behind: the remembered connection in state_, the pauses in sleeper_ and the notices in notices_.
 * A test first sets the scene with UsePhonebook, and with ShareEntry where a shared connection
 * matters, because replies depend on both. Serve works with UTF-8 text, while ServeRaw gives the
 * CP932 bytes and is used where size or exact bytes count. The remembered connection links the
 * requests of a test: a status request or a dial sets it, later requests answer from it, and
 * hanging up clears it, so their order matters.
 */
#include "service/core/request_handlers.h"

#include <random>

#include "tests/service/service_fixture.h"

namespace quenlow::service {
namespace {

using namespace std::chrono_literals;

// Both texts are UTF-8, as Serve takes and returns them.
struct ReplyCase {
  const char* name;
  std::string request;
  std::string reply;
};

// All rows share one service. No entry is up and no row dials, so no row changes what a later one
// sees. The list reply holds the shared connection's name, the number of entries, then one name a
// line, each line ended by CR LF.
TEST_F(ServiceCoreTest, EveryCommandGetsItsReply) {
  UsePhonebook("[本社 ISP]\n[Office]\n");
  ShareEntry(u"本社 ISP");
  const ReplyCase cases[] = {
      {.name = "entry list",
       .request = "QueryEntry",
       .reply = "本社 ISP\r\n2\r\n本社 ISP\r\nOffice\r\n"},
      {.name = "entry list ignores arguments",
       .request = "QueryEntry\tx\ty",
       .reply = "本社 ISP\r\n2\r\n本社 ISP\r\nOffice\r\n"},
      {.name = "hang up without a connection", .request = "HungupEntry", .reply = "切断しました"},
      {.name = "hang up ignores arguments",
       .request = "HungupEntry\tOffice",
       .reply = "切断しました"},
      {.name = "abort", .request = "AbortEntry\tanything", .reply = "中止しました"},
      {.name = "status with nothing connected",
       .request = "StatusEntry\tOffice",
       .reply = "切断しています"},
      {.name = "status without argument", .request = "StatusEntry", .reply = "切断しています"},
      {.name = "other letter case",
       .request = "queryentry",
       .reply = "No supported command:queryentry\r\n"},
      {.name = "unknown command keeps only field 0",
       .request = "Reboot\tnow",
       .reply = "No supported command:Reboot\r\n"},
      {.name = "empty request", .request = "", .reply = "No supported command:\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Serve(c.request), c.reply) << c.name;
  }
  // Covers the whole table, the two hang-up rows included: the pause belongs to ending a link, not
  // to the command.
  EXPECT_TRUE(sleeper_.sleeps.empty()) << "no hang-up pause without a connection";
}

TEST_F(ServiceCoreTest, ProbeIsAnsweredWithTheUnsupportedReplyThatFitsItsBuffer) {
  UsePhonebook("");
  std::string probe(protocol::kProbeText);
  // Pads the text with NULs to the size a probe has on the wire. The reply repeats only "Quenlow",
  // so the padding is not taken as part of the command.
  probe.resize(protocol::kProbeMessageSize, '\0');
  const std::string reply = ServeRaw(probe);
  EXPECT_EQ(reply, "No supported command:Quenlow\r\n");
  // The extra byte is the closing NUL. The reply is 21 + 7 + 2 = 30 bytes, so the probe's buffer
  // has to hold 31.
  EXPECT_LE(reply.size() + 1, protocol::kProbeMessageSize);
}

// With nothing shared the first line is empty but still there, so the count stays on the second
// line for the client.
TEST_F(ServiceCoreTest, EntryListWithoutEntriesOrSharingIsTheTwoHeaderLines) {
  UsePhonebook("; nothing here\n");
  EXPECT_EQ(Serve("QueryEntry"), "\r\n0\r\n");
}

// Twenty is the most a listing holds. One entry more gives an error in place of the list, not the
// first twenty names, so a client cannot mistake a part for the whole.
TEST_F(ServiceCoreTest, EntryListHoldsTwentyEntriesAndRefusesTwentyOne) {
  std::string phonebook;
  std::string expected = "\r\n20\r\n";
  for (int i = 0; i < 20; ++i) {
    const std::string number = std::to_string(i);
    phonebook += "[E" + number + "]\n";
    expected += "E" + number + "\r\n";
  }
  UsePhonebook(phonebook);
  EXPECT_EQ(Serve("QueryEntry"), expected);

  UsePhonebook(phonebook + "[E20]\n");
  EXPECT_EQ(Serve("QueryEntry"), "Error:RasEnumEntry\r\n603\r\n");
}

TEST_F(ServiceCoreTest, EntryListStopsGrowingAt1023Bytes) {
  std::string phonebook;
  std::string untruncated = "\r\n20\r\n";
  for (int i = 0; i < 20; ++i) {
    // 3 digits and 58 two-byte characters: 119 CP932 bytes a line, far beyond 1023 in total.
    std::string name = std::to_string(100 + i);
    for (int k = 0; k < 58; ++k) name += "接";
    phonebook += "[" + name + "]\n";
    untruncated += name + "\r\n";
  }
  UsePhonebook(phonebook);
  const std::string reply = ServeRaw("QueryEntry");
  EXPECT_LE(reply.size(), 1023u);
  EXPECT_GE(reply.size(), 1022u) << "cut only to keep a character whole";
  // Cut after the conversion, because reply.size() counts CP932 bytes. The same offset in the
  // UTF-8 text, where these characters take three bytes, would be another place.
  EXPECT_EQ(codepage::Utf8ToCp932(untruncated).substr(0, reply.size()), reply)
      << "the reply is the start of the full list";
}

// One bad line fails the whole listing, the good entry before it included. The status request
// afterwards shows that the failure stays with its own request.
TEST_F(ServiceCoreTest, DamagedPhonebookGivesTheEnumErrorAndServiceGoesOn) {
  UsePhonebook("[Good]\nthis line is not ini\n");
  EXPECT_EQ(Serve("QueryEntry"), "Error:RasEnumEntry\r\n622\r\n");
  EXPECT_EQ(Serve("StatusEntry\tGood"), "切断しています");
}

// One listing: the phonebook and shared name it starts from, the reply, and the names the
// administrator is told about, in the order they are reported.
struct ControlNameCase {
  const char* name;
  std::string phonebook;
  std::u16string shared;
  std::string reply;
  std::vector<std::pair<AdministratorNotices::NameRole, std::u16string>> noticed;
};

// A name with a line break would add lines to the entry list, and one with a TAB could not be
// asked for: such names are left out, counted out, and the administrator is told. Other control
// characters travel as they are.
TEST_F(ServiceCoreTest, NamesTheChannelCannotCarryAreLeftOutOfTheEntryList) {
  using Role = AdministratorNotices::NameRole;
  // In the first row two of three entries are left out, so the count says 1 and matches the lines
  // that follow. A shared name that cannot be sent leaves its header line empty, and the entries
  // are listed as usual.
  const ControlNameCase cases[] = {
      {.name = "entries with a CR and a TAB",
       .phonebook = "[A\rB]\n[Office]\n[Tab\tName]\n",
       .shared = u"Office",
       .reply = "Office\r\n1\r\nOffice\r\n",
       .noticed = {{Role::kEntry, u"A\rB"}, {Role::kEntry, u"Tab\tName"}}},
      {.name = "BEL and DEL are listed",
       .phonebook = "[Office]\n[Bell\a]\n[Del\x7F]\n",
       .shared = u"Bell\a",
       .reply = "Bell\a\r\n3\r\nOffice\r\nBell\a\r\nDel\x7F\r\n",
       .noticed = {}},
      {.name = "a shared name with a line break",
       .phonebook = "[Office]\n",
       .shared = u"本社\r\nISP",
       .reply = "\r\n1\r\nOffice\r\n",
       .noticed = {{Role::kSharedConnection, u"本社\r\nISP"}}},
      {.name = "a shared name with a TAB",
       .phonebook = "[Office]\n",
       .shared = u"本社\tISP",
       .reply = "\r\n1\r\nOffice\r\n",
       .noticed = {{Role::kSharedConnection, u"本社\tISP"}}},
      {.name = "Japanese and symbols are no control characters",
       .phonebook = "[本社 ISP（予備）]\n",
       .shared = u"本社 ISP（予備）",
       .reply = "本社 ISP（予備）\r\n1\r\n本社 ISP（予備）\r\n",
       .noticed = {}},
  };
  for (const auto& c : cases) {
    UsePhonebook(c.phonebook);
    ShareEntry(c.shared);
    // The notices pile up over the rows. They are emptied after the scene is set, so that only
    // what this one listing reports is compared.
    notices_.names.clear();
    EXPECT_EQ(Serve("QueryEntry"), c.reply) << c.name;
    EXPECT_EQ(notices_.names, c.noticed) << c.name;
  }
}

// Nothing was dialed through the service here: the status request finds a link that is already up
// by its entry name and remembers its handle, which lets a later hang-up end it.
TEST_F(ServiceCoreTest, StatusAdoptsAConnectedEntryByNameAndHangUpEndsIt) {
  UsePhonebook("[本社 ISP]\nActive=1\n[Office]\n");
  ShareEntry(u"本社 ISP");
  EXPECT_EQ(Serve("StatusEntry\t本社 ISP"), "接続しています");
  ASSERT_NE(state_->CurrentConnection, ras::kNoConnection);

  EXPECT_EQ(Serve("StatusEntry\tOffice"), "接続しています")
      << "once adopted, the remembered handle answers whatever entry is named";

  EXPECT_EQ(Serve("HungupEntry"), "切断しました");
  // Comparing the whole list requires exactly one pause, of three seconds.
  EXPECT_EQ(sleeper_.sleeps, std::vector<std::chrono::milliseconds>{3000ms});
  EXPECT_EQ(state_->CurrentConnection, ras::kNoConnection);
  // The handle is already forgotten, so this answer comes from a new search by name. It shows that
  // the link itself ended, not only the memory of it.
  EXPECT_EQ(Serve("StatusEntry\t本社 ISP"), "切断しています");
}

// One status request made with no handle remembered. An empty `shared` stands for no shared
// connection at all.
struct StatusCase {
  const char* name;
  std::string phonebook;
  std::u16string shared;
  std::string entry;
  std::string reply;
  // Whether the request leaves a handle remembered. Sharing has no part in it: a link that is up
  // but not shared is adopted too.
  bool adopts;
};

TEST_F(ServiceCoreTest, StatusWithoutARememberedConnection) {
  const StatusCase cases[] = {
      {.name = "connected and shared",
       .phonebook = "[A]\nActive=1\n",
       .shared = u"A",
       .entry = "A",
       .reply = "接続しています",
       .adopts = true},
      {.name = "connected, not shared",
       .phonebook = "[A]\nActive=1\n",
       .shared = u"B",
       .entry = "A",
       .reply = "接続していますが共有されていません",
       .adopts = true},
      {.name = "connected, nothing shared",
       .phonebook = "[A]\nActive=1\n",
       .shared = u"",
       .entry = "A",
       .reply = "接続していますが共有されていません",
       .adopts = true},
      {.name = "names compare with letter case",
       .phonebook = "[A]\nActive=1\n",
       .shared = u"A",
       .entry = "a",
       .reply = "他のエントリーが接続中です",
       .adopts = false},
      {.name = "another entry is up",
       .phonebook = "[A]\nActive=1\n[B]\n",
       .shared = u"A",
       .entry = "B",
       .reply = "他のエントリーが接続中です",
       .adopts = false},
      // The reply has no lines to break: a BEL in the shared name changes nothing.
      {.name = "connected and shared, with a BEL",
       .phonebook = "[A\a]\nActive=1\n",
       .shared = u"A\a",
       .entry = "A\a",
       .reply = "接続しています",
       .adopts = true},
      // Left out of the listing, so no client's connection: nor adopted.
      {.name = "connected under a name with a line break",
       .phonebook = "[A\rB]\nActive=1\n",
       .shared = u"A\rB",
       .entry = "A\rB",
       .reply = "他のエントリーが接続中です",
       .adopts = false},
      {.name = "nothing up at all",
       .phonebook = "[A]\n",
       .shared = u"A",
       .entry = "zzz",
       .reply = "切断しています",
       .adopts = false},
  };
  for (const auto& c : cases) {
    // Each row counts on starting without a remembered handle. One left from the row before would
    // answer in place of the search by name.
    UsePhonebook(c.phonebook);
    if (c.shared.empty()) {
      // A hive with nothing but its header, so the name the previous row shared does not carry
      // over.
      SetMachineHive("Windows Registry Editor Version 5.00\n\n");
    } else {
      ShareEntry(c.shared);
    }
    EXPECT_EQ(Serve("StatusEntry\t" + c.entry), c.reply) << c.name;
    EXPECT_EQ(state_->CurrentConnection != ras::kNoConnection, c.adopts) << c.name;
  }
}

// The search takes in at most ten links. With eleven up it reports the error, although L0, the
// entry asked for, is among them.
TEST_F(ServiceCoreTest, StatusOfMoreThanTenConnectionsIsTheBufferError) {
  std::string phonebook;
  for (int i = 0; i < 11; ++i) phonebook += "[L" + std::to_string(i) + "]\nActive=1\n";
  UsePhonebook(phonebook);
  EXPECT_EQ(Serve("StatusEntry\tL0"), ErrorTextUtf8(*ras_, ras::kErrorBufferTooSmall));
}

TEST_F(ServiceCoreTest, StatusOfTheRememberedConnectionFollowsItsState) {
  UsePhonebook("[Slow]\nStepMs=60000\n[Drop]\nStepMs=0\nDropAfterMs=1\n");
  // A dial still in progress.
  ras::ConnectionHandle dialing = ras::kNoConnection;
  ras::DialParams slow;
  slow.entry_name = u"Slow";
  // Dials through ras_ itself because DialEntry answers with the outcome of a dial. Steps of 60
  // seconds keep this one unfinished while the status is asked.
  ASSERT_EQ(ras_->Dial(
                slow, [](auto, auto, auto) {}, dialing),
            0u);
  // Puts the handle where the service remembers its own dials, so the status request asks after
  // this one.
  state_->CurrentConnection = dialing;
  EXPECT_EQ(Serve("StatusEntry\tSlow"), "接続試行中です");
  // Ends the slow dial before the next one starts.
  Serve("AbortEntry");

  // A link that came up and then dropped by itself.
  EXPECT_EQ(Serve("DialEntry\tDrop\tu\tp"), "接続完了");
  std::uint32_t link_state = 0;
  // The link drops on its own 1 ms after it comes up, so the test polls until the disconnected
  // state shows. Asking for the status at once could still find the link connected.
  ASSERT_TRUE(quenlow::testing::WaitUntil(
      [&] {
        ras_->GetConnectStatus(state_->CurrentConnection, link_state);
        return link_state == ras::kStateDisconnected;
      },
      5s));
  EXPECT_EQ(Serve("StatusEntry\tDrop"), "接続が失敗しています");
  EXPECT_NE(state_->CurrentConnection, ras::kNoConnection) << "a drop does not clear it";
}

// Differs from a link that dropped: there the handle still answers with a state and is kept, here
// it is no longer valid, so the service clears it and reports no connection.
TEST_F(ServiceCoreTest, VanishedRememberedHandleIsForgotten) {
  UsePhonebook("[A]\nActive=1\n[B]\n");
  ShareEntry(u"A");
  ASSERT_EQ(Serve("StatusEntry\tA"), "接続しています");
  // Someone else hangs the link up: the handle is gone.
  ras_->HangUp(state_->CurrentConnection);
  EXPECT_EQ(Serve("StatusEntry\tA"), "切断しています");
  EXPECT_EQ(state_->CurrentConnection, ras::kNoConnection);
}

TEST_F(ServiceCoreTest, AbortHangsUpWithoutPause) {
  UsePhonebook("[A]\nActive=1\n");
  Serve("StatusEntry\tA");
  // Copied first, so the link can still be asked about after the abort, whatever the state then
  // remembers.
  const ras::ConnectionHandle adopted = state_->CurrentConnection;
  EXPECT_EQ(Serve("AbortEntry"), "中止しました");
  EXPECT_TRUE(sleeper_.sleeps.empty());
  std::uint32_t link_state = 0;
  // The invalid handle proves that the link was hung up and not merely forgotten.
  EXPECT_EQ(ras_->GetConnectStatus(adopted, link_state), ras::kErrorInvalidHandle);
}

// Random bytes behind each known prefix, and behind none, so that the parsing of arguments is
// reached as well as the refusal of unknown commands. NULs, TABs and broken characters all occur.
// Every request must get some reply, within the 1023 bytes a reply may have.
TEST_F(ServiceCoreTest, ArbitraryRequestBytesNeverBreakTheService) {
  UsePhonebook("[A]\nStepMs=0\n[B]\nActive=1\n");
  // A fixed seed gives the same 500 requests on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  const std::string prefixes[] = {"", "StatusEntry\t", "DialEntry\t", "QueryEntry", "AbortEntry"};
  for (int i = 0; i < 500; ++i) {
    std::string request = prefixes[i % 5];
    const int length = static_cast<int>(random() % 300);
    for (int k = 0; k < length; ++k) request.push_back(static_cast<char>(random() % 256));
    sink_.Clear();
    const std::string reply = ServeRaw(request);
    EXPECT_FALSE(reply.empty());
    EXPECT_LE(reply.size(), 1023u);
  }
  // B was up from the start and still is: none of the requests, the aborts among them, took down a
  // link the service had not adopted.
  EXPECT_EQ(Serve("StatusEntry\tB"), "接続していますが共有されていません");
}

}  // namespace
}  // namespace quenlow::service
