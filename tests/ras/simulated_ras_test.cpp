/*
 * Checks how a simulated dial-up backend behaves when its lines are scripted by a phonebook file.
 * A test writes the phonebook, builds the backend on it, then lists entries, dials and compares
 * return codes, status and notifications with what the script should give. Notifications arrive
 * while the test thread goes on, so a recorder gathers them under a mutex and the test waits on it
 * with a time limit. Active entries are connected when the backend is built, so they must be in
 * the file before that. A stream is complete only once the dial is hung up or the backend
 * destroyed, which is why most full comparisons come after one of these.
 */
#include "platform/ras/simulated_ras.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/codepage.h"
#include "platform/ras/ras_error_texts.h"
#include "tests/ras/temp_phonebook.h"

namespace quenlow::ras {
namespace {

using namespace std::chrono_literals;

// Generous: only reached when something is broken, and sanitizer builds are slow.
constexpr auto kPatience = 30s;

// One call of a dial notifier without its message number. It stays an aggregate so that tests can
// write {3, 678}, and the defaulted equality lets whole streams be compared at once.
struct Notification {
  std::uint32_t state = 0;
  std::uint32_t error = 0;
  bool operator==(const Notification&) const = default;
};

// GoogleTest finds this by its name and argument type and uses it in failure messages. States are
// shown in hex and errors in decimal; std::dec is needed because std::hex stays in force on the
// stream.
void PrintTo(const Notification& n, std::ostream* out) {
  *out << "(0x" << std::hex << n.state << std::dec << ", " << n.error << ")";
}

using Stream = std::vector<Notification>;

// Every state gets error 0, so {0, 1} becomes (0x0, 0), (0x1, 0).
Stream Succeeding(const std::vector<std::uint32_t>& states) {
  Stream stream;
  for (const std::uint32_t state : states) stream.push_back({.state = state});
  return stream;
}

// Takes the stream by value, so appending to a shared constant such as kUpToAuthenticate leaves
// the constant itself unchanged.
Stream Then(Stream stream, Notification last) {
  stream.push_back(last);
  return stream;
}

// The states an entry without a States key goes through; the last, 0x2000, is the connected
// outcome.
const Stream kDefaultSuccess = Succeeding({0, 1, 2, 3, 4, 5, 6, 12, 14, 10, 18, 0x2000});
const Stream kUpToAuthenticate = Succeeding({0, 1, 2, 3, 4, 5});
// A rejected login is a notification of its own: the states of kUpToAuthenticate are first
// reported without an error, then this one follows and ends the stream.
constexpr Notification kRejected{.state = kStateAuthenticate, .error = kErrorAuthenticationFailure};

// Collects what a dial reports; the test thread waits on it.
class DialRecorder {
 public:
  // The returned function keeps a pointer to this recorder, so the recorder must stay alive for as
  // long as a dial can still notify.
  DialNotifier Notifier() {
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the DialNotifier signature
    return [this](std::uint32_t message, std::uint32_t state, std::uint32_t error) {
      std::lock_guard lock(mutex_);
      // Only remembered here, since this runs inside the backend's notification; the test checks
      // the flag later through wrong_message().
      if (message != kDialEventMessage) wrong_message_ = true;
      stream_.push_back({.state = state, .error = error});
      changed_.notify_all();
    };
  }

  // True once the dial has reported its outcome: an error, or an outcome state.
  bool WaitForEnd() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so an outcome reported before the call is not
    // missed. Only the last notification is looked at, and false means that kPatience ran out.
    return changed_.wait_for(lock, kPatience, [this] {
      return !stream_.empty() &&
             (stream_.back().error != 0 || stream_.back().state == kStateConnected ||
              stream_.back().state == kStateDisconnected);
    });
  }

  // Waits for at least this many notifications; more may have arrived by the time it returns.
  bool WaitForCount(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return stream_.size() >= count; });
  }

  // Returns a copy made under the lock, so the caller can compare it while a dial may still be
  // adding to the original.
  Stream stream() const {
    std::lock_guard lock(mutex_);
    return stream_;
  }

  bool wrong_message() const {
    std::lock_guard lock(mutex_);
    return wrong_message_;
  }

 private:
  // Mutable so that the const accessors can lock it; it guards both stream_ and wrong_message_.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Stream stream_;
  bool wrong_message_ = false;
};

DialParams Params(std::u16string entry, std::u16string user = u"user",
                  std::u16string_view password = u"password") {
  DialParams params;
  params.entry_name = std::move(entry);
  params.user_name = std::move(user);
  params.password.Assign(password);
  return params;
}

std::vector<std::u16string> Names(const std::vector<ActiveConnection>& connections) {
  std::vector<std::u16string> names;
  names.reserve(connections.size());
  for (const ActiveConnection& connection : connections) names.push_back(connection.entry_name);
  return names;
}

// Folds the two results of GetConnectStatus into one number: the state on success, the error code
// otherwise. The starting value 0xDEAD shows up if the call succeeds without setting a state.
// States and errors overlap (6 is both a dial state and the invalid-handle error), so compare with
// kErrorInvalidHandle only where no dial can be in that state, as after HangUp.
std::uint32_t StatusOf(RasApi& ras, ConnectionHandle handle) {
  std::uint32_t state = 0xDEAD;
  const std::uint32_t result = ras.GetConnectStatus(handle, state);
  return result == 0 ? state : result;
}

// A phonebook file and what the backend reported about it.
class SimulatedRasTest : public ::testing::Test {
 protected:
  // The constructor already reads the phonebook, so entries with Active=1 must be written before
  // this call. The callback refers to the fixture, which outlives the backend because tests hold
  // the backend in a local variable.
  std::unique_ptr<SimulatedRas> MakeBackend() {
    return std::make_unique<SimulatedRas>(phonebook_.path(), [this](const Error& problem) {
      std::lock_guard lock(diagnostics_mutex_);
      diagnostics_.push_back(problem);
    });
  }

  std::vector<Error> diagnostics() {
    std::lock_guard lock(diagnostics_mutex_);
    return diagnostics_;
  }

  // Write replaces the whole file, so a test can change the phonebook under a running backend.
  TempPhonebook phonebook_;

 private:
  // Guards diagnostics_, which the backend's callback fills and the test reads.
  std::mutex diagnostics_mutex_;
  std::vector<Error> diagnostics_;
};

// The keys are repeated under each header and must bring their own line ends: a count of 2 with
// "Active=1\n" gives two headers, each followed by its own Active line. A count of 0 gives an
// empty text.
std::string NumberedEntries(std::size_t count, std::string_view keys = "") {
  std::string text;
  for (std::size_t i = 1; i <= count; ++i) {
    text += "[接続先 " + std::to_string(i) + "]\n" + std::string(keys);
  }
  return text;
}

// Used for entries and for connections alike. A result of 0 means the full list is expected, an
// error means an empty one.
struct ListingCase {
  const char* name;
  std::size_t entries;
  std::uint32_t result;
};

// A listing is all or nothing: with one entry more than the capacity the call fails and gives no
// names, not the first ones that would fit.
TEST_F(SimulatedRasTest, ListsUpToTwentyEntriesInFileOrder) {
  const ListingCase cases[] = {
      {.name = "none", .entries = 0, .result = 0},
      {.name = "one", .entries = 1, .result = 0},
      {.name = "exactly the capacity", .entries = kEntryCapacity, .result = 0},
      {.name = "one too many", .entries = kEntryCapacity + 1, .result = kErrorBufferTooSmall},
  };
  auto ras = MakeBackend();
  for (const auto& c : cases) {
    phonebook_.Write(NumberedEntries(c.entries));
    // The old content must be gone after the call, on success and on failure; an empty vector here
    // would not show a backend that appends or leaves the list alone.
    std::vector<std::u16string> names{u"left over"};
    EXPECT_EQ(ras->EnumEntries(kEntryCapacity, names), c.result) << c.name;
    if (c.result != 0) {
      EXPECT_TRUE(names.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(names.size(), c.entries) << c.name;
    for (std::size_t i = 0; i < c.entries; ++i) {
      // The file holds UTF-8 and the names come back as UTF-16, so the expected name is converted;
      // numbering starts at 1 while the index starts at 0.
      EXPECT_EQ(names[i], codepage::Utf8ToUtf16("接続先 " + std::to_string(i + 1))) << c.name;
    }
  }
  // Too many entries is told by the result code alone and does not count as a problem in the
  // phonebook.
  EXPECT_TRUE(diagnostics().empty());
}

// No phonebook is written here. A missing file counts as an empty one and gives 0, unlike a path
// that exists but cannot be read as a file.
TEST_F(SimulatedRasTest, MissingPhonebookListsNothing) {
  auto ras = MakeBackend();
  std::vector<std::u16string> names;
  EXPECT_EQ(ras->EnumEntries(kEntryCapacity, names), 0U);
  EXPECT_TRUE(names.empty());
}

// The same backend is used across both writes, so a list kept from its construction would give the
// old names.
TEST_F(SimulatedRasTest, ReadsThePhonebookAfreshForEveryListingAndDial) {
  auto ras = MakeBackend();
  phonebook_.Write("[Old]\n");
  std::vector<std::u16string> names;
  ASSERT_EQ(ras->EnumEntries(kEntryCapacity, names), 0U);
  EXPECT_EQ(names, std::vector<std::u16string>{u"Old"});

  phonebook_.Write("[新しい回線]\nStepMs=0\n[Old]\n");
  ASSERT_EQ(ras->EnumEntries(kEntryCapacity, names), 0U);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"新しい回線", u"Old"}));

  DialRecorder recorder;
  ConnectionHandle handle = kNoConnection;
  // This entry did not exist when the backend was built; a dial that looked it up in an earlier
  // copy would not find it.
  ASSERT_EQ(ras->Dial(Params(u"新しい回線"), recorder.Notifier(), handle), 0U);
  ASSERT_TRUE(recorder.WaitForEnd());
  EXPECT_EQ(StatusOf(*ras, handle), kStateConnected);
}

// A problem is told apart by its kind and line, not by the faulty value, and is reported again
// once a different problem has come in between.
TEST_F(SimulatedRasTest, DamagedPhonebookGives622AndIsReportedOncePerProblem) {
  phonebook_.Write("[A]\nStepMs=soon\n");
  auto ras = MakeBackend();  // the constructor reads it too
  std::vector<std::u16string> names;
  EXPECT_EQ(ras->EnumEntries(kEntryCapacity, names), kErrorCannotLoadPhonebook);
  ConnectionHandle handle = kNoConnection;
  // The null notifier is never needed, because the dial fails before anything could be reported,
  // and no handle is given out.
  EXPECT_EQ(ras->Dial(Params(u"A"), nullptr, handle), kErrorCannotLoadPhonebook);
  EXPECT_EQ(handle, kNoConnection);
  const std::vector<Error> reported = diagnostics();
  // The constructor, the listing and the dial each met the same fault, yet there is one report.
  ASSERT_EQ(reported.size(), 1U);
  EXPECT_EQ(reported[0].code, ErrorCode::kPhonebookNotANumber);
  EXPECT_EQ(reported[0].file, phonebook_.path().string());
  EXPECT_EQ(reported[0].line, 2U);

  phonebook_.Write("[A]\n[A]\n");  // another problem is reported again
  EXPECT_EQ(ras->EnumEntries(kEntryCapacity, names), kErrorCannotLoadPhonebook);
  ASSERT_EQ(diagnostics().size(), 2U);
  EXPECT_EQ(diagnostics()[1].code, ErrorCode::kPhonebookEntryNameRepeated);

  phonebook_.Write("[A]\nStepMs=x\n");
  EXPECT_EQ(ras->EnumEntries(kEntryCapacity, names), kErrorCannotLoadPhonebook);
  // This is the fault first reported, on the same line, but the repeated name was reported since;
  // so it counts as new and makes a third report.
  ASSERT_EQ(diagnostics().size(), 3U);
  // Another value with the same fault on the same line is the same problem: said once.
  phonebook_.Write("[A]\nStepMs=later\n");
  EXPECT_EQ(ras->EnumEntries(kEntryCapacity, names), kErrorCannotLoadPhonebook);
  EXPECT_EQ(diagnostics().size(), 3U);

  phonebook_.Write("[A]\n");
  EXPECT_EQ(ras->EnumEntries(kEntryCapacity, names), 0U);
  EXPECT_EQ(diagnostics().size(), 3U);
}

// A directory stands in for the file: the path exists, but its content cannot be read as a
// phonebook. That is a different error from a file that reads well but has a faulty line.
TEST_F(SimulatedRasTest, PhonebookThatCannotBeReadGives621) {
  auto ras = std::make_unique<SimulatedRas>(phonebook_.directory(), [](const Error&) {});
  std::vector<std::u16string> names;
  EXPECT_EQ(ras->EnumEntries(kEntryCapacity, names), kErrorCannotOpenPhonebook);
}

// The stream is the complete list of notifications expected, while final_state is what the status
// call gives after the dial has ended but before it is hung up.
struct DialCase {
  const char* name;
  std::string keys;  // lines of the entry "E", which always has StepMs=0
  std::u16string user;
  std::u16string password;
  Stream stream;
  std::uint32_t final_state;
};

// Each case runs one script to its end. FailState=3 with FailError=678 shows the pattern: states
// 0, 1 and 2 are reported with error 0, then state 3 carries 678 and nothing follows. Without
// FailError the error is 691. Where several things could fail, the one that comes first in the
// order of states decides.
TEST_F(SimulatedRasTest, DialReportsTheEntrysScript) {
  const DialCase cases[] = {
      {.name = "default states connect",
       .keys = "",
       .user = u"anyone",
       .password = u"",
       .stream = kDefaultSuccess,
       .final_state = kStateConnected},
      {.name = "matching credentials",
       .keys = "User=alice\nPassword=secret\n",
       .user = u"alice",
       .password = u"secret",
       .stream = kDefaultSuccess,
       .final_state = kStateConnected},
      {.name = "wrong user",
       .keys = "User=alice\nPassword=secret\n",
       .user = u"bob",
       .password = u"secret",
       .stream = Then(kUpToAuthenticate, kRejected),
       .final_state = kStateDisconnected},
      {.name = "user differs only in case",
       .keys = "User=alice\n",
       .user = u"Alice",
       .password = u"",
       .stream = Then(kUpToAuthenticate, kRejected),
       .final_state = kStateDisconnected},
      {.name = "wrong password",
       .keys = "User=alice\nPassword=secret\n",
       .user = u"alice",
       .password = u"Secret",
       .stream = Then(kUpToAuthenticate, kRejected),
       .final_state = kStateDisconnected},
      {.name = "empty password against a set one",
       .keys = "Password=secret\n",
       .user = u"alice",
       .password = u"",
       .stream = Then(kUpToAuthenticate, kRejected),
       .final_state = kStateDisconnected},
      {.name = "no User key accepts any user",
       .keys = "Password=secret\n",
       .user = u"whoever",
       .password = u"secret",
       .stream = kDefaultSuccess,
       .final_state = kStateConnected},
      {.name = "empty Password accepts only an empty one",
       .keys = "Password=\n",
       .user = u"u",
       .password = u"x",
       .stream = Then(kUpToAuthenticate, kRejected),
       .final_state = kStateDisconnected},
      {.name = "semicolon in the password",
       .keys = "Password=pa;ss ; comment\n",
       .user = u"u",
       .password = u"pa;ss",
       .stream = kDefaultSuccess,
       .final_state = kStateConnected},
      {.name = "FailState with its FailError",
       .keys = "FailState=3\nFailError=678\n",
       .user = u"u",
       .password = u"p",
       .stream = Then(Succeeding({0, 1, 2}), {3, 678}),
       .final_state = kStateDisconnected},
      {.name = "FailState with the default error",
       .keys = "FailState=3\n",
       .user = u"u",
       .password = u"p",
       .stream = Then(Succeeding({0, 1, 2}), {3, 691}),
       .final_state = kStateDisconnected},
      {.name = "credentials fail before a later FailState",
       .keys = "Password=secret\nFailState=14\nFailError=629\n",
       .user = u"u",
       .password = u"bad",
       .stream = Then(kUpToAuthenticate, kRejected),
       .final_state = kStateDisconnected},
      {.name = "custom states ending disconnected",
       .keys = "States=0,1,0x2001\n",
       .user = u"u",
       .password = u"p",
       .stream = Succeeding({0, 1, 0x2001}),
       .final_state = kStateDisconnected},
      {.name = "states without an outcome end connected",
       .keys = "States=0,1,2\n",
       .user = u"u",
       .password = u"p",
       .stream = Succeeding({0, 1, 2, 0x2000}),
       .final_state = kStateConnected},
      {.name = "without Authenticate the check comes before the outcome",
       .keys = "States=0,1,14\nPassword=secret\n",
       .user = u"u",
       .password = u"bad",
       .stream = Then(Succeeding({0, 1, 14}), kRejected),
       .final_state = kStateDisconnected},
      {.name = "FailState on the outcome state",
       .keys = "States=0,0x2000\nFailState=0x2000\n",
       .user = u"u",
       .password = u"p",
       .stream = {{0, 0}, {0x2000, 691}},
       .final_state = kStateDisconnected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry dialed is the second one, so taking the first entry instead of looking up the name
    // would miss the keys under test.
    phonebook_.Write("[Other]\n[E]\nStepMs=0\n" + c.keys);
    auto ras = MakeBackend();
    DialRecorder recorder;
    ConnectionHandle handle = kNoConnection;
    ASSERT_EQ(ras->Dial(Params(u"E", c.user, c.password), recorder.Notifier(), handle), 0U);
    // The handle is valid even when the dial will fail later, because failures after the start
    // come through the notifier and not through the return value.
    EXPECT_NE(handle, kNoConnection);
    ASSERT_TRUE(recorder.WaitForEnd());
    EXPECT_EQ(StatusOf(*ras, handle), c.final_state);
    std::vector<ActiveConnection> connections;
    ASSERT_EQ(ras->EnumConnections(kConnectionCapacity, connections), 0U);
    // A dial that ended in failure still has a handle and a status but is no longer listed as a
    // connection.
    EXPECT_EQ(connections.size(), c.final_state == kStateConnected ? 1U : 0U);

    // A failed dial must be hung up like a connected one; only this makes its handle invalid.
    EXPECT_EQ(ras->HangUp(handle), 0U);
    EXPECT_EQ(StatusOf(*ras, handle), kErrorInvalidHandle);
    // HangUp has joined the dial: the stream is complete, nothing came after the outcome.
    EXPECT_EQ(recorder.stream(), c.stream);
    EXPECT_FALSE(recorder.wrong_message());
  }
  EXPECT_TRUE(diagnostics().empty());
}

// StartError comes back from Dial itself and nothing is notified, yet a handle is given out. The
// caller must hang it up even though the call returned an error.
TEST_F(SimulatedRasTest, StartErrorReturnsAtOnceWithAHandleToHangUp) {
  phonebook_.Write("[Busy]\nStartError=633\n");
  auto ras = MakeBackend();
  DialRecorder recorder;
  ConnectionHandle handle = kNoConnection;
  EXPECT_EQ(ras->Dial(Params(u"Busy"), recorder.Notifier(), handle), kErrorPortNotAvailable);
  ASSERT_NE(handle, kNoConnection);
  EXPECT_EQ(StatusOf(*ras, handle), kStateDisconnected);
  std::vector<ActiveConnection> connections;
  ASSERT_EQ(ras->EnumConnections(kConnectionCapacity, connections), 0U);
  EXPECT_TRUE(connections.empty());

  EXPECT_EQ(ras->HangUp(handle), 0U);
  EXPECT_EQ(StatusOf(*ras, handle), kErrorInvalidHandle);
  // Destroying the backend first leaves nothing that could still notify, so an empty stream is
  // final and not just early.
  ras.reset();
  EXPECT_TRUE(recorder.stream().empty());
}

// A second_dial of 0 means that the line is expected to be free again; the test also uses it to
// choose what to wait for and what to check.
struct LineInUseCase {
  const char* name;
  std::string phonebook;
  bool dial_first;  // dial A once before the second dial (else A is up from the start)
  bool hang_up_first;
  std::uint32_t second_dial;
};

// Each entry is one modem line: a second dial of an entry whose line is up or still dialing
// fails at once, as opening a port that is already open does; a line that is down is free.
TEST_F(SimulatedRasTest, AnEntryWhoseLineIsInUseCannotBeDialedAgain) {
  const LineInUseCase cases[] = {
      {.name = "connected",
       .phonebook = "[A]\nStepMs=0\n",
       .dial_first = true,
       .hang_up_first = false,
       .second_dial = kErrorPortAlreadyOpen},
      {.name = "still dialing",
       .phonebook = "[A]\nStepMs=60000\n",
       .dial_first = true,
       .hang_up_first = false,
       .second_dial = kErrorPortAlreadyOpen},
      {.name = "up from the start",
       .phonebook = "[A]\nActive=1\n",
       .dial_first = false,
       .hang_up_first = false,
       .second_dial = kErrorPortAlreadyOpen},
      {.name = "hung up",
       .phonebook = "[A]\nStepMs=0\n",
       .dial_first = true,
       .hang_up_first = true,
       .second_dial = 0},
      {.name = "failed",
       .phonebook = "[A]\nStepMs=0\nFailState=2\nFailError=676\n",
       .dial_first = true,
       .hang_up_first = false,
       .second_dial = 0},
      {.name = "dropped by itself",
       .phonebook = "[A]\nStepMs=0\nDropAfterMs=1\n",
       .dial_first = true,
       .hang_up_first = false,
       .second_dial = 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // B is never dialed beforehand, so it shows that a busy line blocks only its own entry.
    phonebook_.Write(c.phonebook + "[B]\nStepMs=0\n");
    auto ras = MakeBackend();
    if (c.dial_first) {
      DialRecorder first;
      ConnectionHandle handle = kNoConnection;
      ASSERT_EQ(ras->Dial(Params(u"A"), first.Notifier(), handle), 0U);
      // Only the "still dialing" case skips the wait: its second dial is expected to fail and its
      // phonebook contains 60000. Waiting there would use up kPatience, as its first pause alone
      // lasts a minute.
      if (c.second_dial == 0 || c.phonebook.find("60000") == std::string::npos) {
        ASSERT_TRUE(first.WaitForEnd());  // all but the slow one end at once
      }
      if (c.hang_up_first) {
        ASSERT_EQ(ras->HangUp(handle), 0U);
      }
    }
    // A link that drops after 1 ms is down once it is no longer listed.
    std::vector<ActiveConnection> up;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Runs only when the line should become free. After a hang-up or a failure the list is already
    // empty and the loop ends at once; for the dropping link it polls until A disappears or the
    // deadline passes. B has not been dialed yet, so A alone can be listed.
    while (c.second_dial == 0 && ras->EnumConnections(kConnectionCapacity, up) == 0 &&
           !up.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }

    DialRecorder second;
    ConnectionHandle handle = kNoConnection;
    // Other credentials make no difference: a line in use refuses everyone, and a free one accepts
    // them because A has no User or Password key.
    EXPECT_EQ(ras->Dial(Params(u"A", u"someone else", u"other"), second.Notifier(), handle),
              c.second_dial);
    if (c.second_dial != 0) {
      // Unlike a StartError, a refusal because the line is in use gives no handle, so there is
      // nothing to hang up.
      EXPECT_EQ(handle, kNoConnection);
      ASSERT_EQ(ras->EnumConnections(kConnectionCapacity, up), 0U);
      // The refused dial must neither add a second A nor disturb the first, which is listed
      // whether it is connected or still dialing.
      EXPECT_EQ(Names(up), std::vector<std::u16string>{u"A"}) << "the first line only";
    } else {
      EXPECT_TRUE(second.WaitForEnd());
    }
    DialRecorder other;
    ConnectionHandle other_handle = kNoConnection;
    EXPECT_EQ(ras->Dial(Params(u"B"), other.Notifier(), other_handle), 0U)
        << "another entry's line is free";
    EXPECT_TRUE(other.WaitForEnd());
    // The backend goes first, so a late notification from the refused dial would already be in the
    // stream checked next.
    ras.reset();
    if (c.second_dial != 0) {
      EXPECT_TRUE(second.stream().empty());
    }
  }
}

// Entry names are compared with case: "office" does not match the entry "Office". As no entry is
// found, there is no handle either.
TEST_F(SimulatedRasTest, UnknownEntryFailsAtOnceWithoutAHandle) {
  phonebook_.Write("[Office]\n");
  auto ras = MakeBackend();
  DialRecorder recorder;
  ConnectionHandle handle = kNoConnection;
  EXPECT_EQ(ras->Dial(Params(u"office"), recorder.Notifier(), handle),
            kErrorCannotFindPhonebookEntry);
  EXPECT_EQ(handle, kNoConnection);
  ras.reset();
  EXPECT_TRUE(recorder.stream().empty());
}

// Entries with Active=1 are connected while the backend is built, in file order, so A gets a
// smaller handle than C and B is left out.
TEST_F(SimulatedRasTest, ActiveEntriesAreConnectedFromTheStart) {
  phonebook_.Write("[A]\nActive=1\n[B]\n[C]\nActive=1\n");
  auto ras = MakeBackend();
  std::vector<ActiveConnection> connections;
  ASSERT_EQ(ras->EnumConnections(kConnectionCapacity, connections), 0U);
  ASSERT_EQ(Names(connections), (std::vector<std::u16string>{u"A", u"C"}));
  EXPECT_LT(connections[0].handle, connections[1].handle);
  for (const ActiveConnection& connection : connections) {
    EXPECT_NE(connection.handle, kNoConnection);
    EXPECT_EQ(StatusOf(*ras, connection.handle), kStateConnected);
  }

  EXPECT_EQ(ras->HangUp(connections[0].handle), 0U);
  ASSERT_EQ(ras->EnumConnections(kConnectionCapacity, connections), 0U);
  // Hanging up one active entry leaves the others connected, and the list is refilled rather than
  // added to.
  EXPECT_EQ(Names(connections), std::vector<std::u16string>{u"C"});
}

// The capacity limits what one listing may return, not how many connections can be up: one more
// than that is accepted by the backend, but listing them fails with an empty list.
TEST_F(SimulatedRasTest, ConnectionsAreListedInHandleOrderUpToTen) {
  const ListingCase cases[] = {
      {.name = "exactly the capacity", .entries = kConnectionCapacity, .result = 0},
      {.name = "one too many", .entries = kConnectionCapacity + 1, .result = kErrorBufferTooSmall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    phonebook_.Write(NumberedEntries(c.entries, "Active=1\n"));
    auto ras = MakeBackend();
    // The made-up connection must be gone after the call, on success and on failure.
    std::vector<ActiveConnection> connections{{.handle = 99, .entry_name = u"left over"}};
    EXPECT_EQ(ras->EnumConnections(kConnectionCapacity, connections), c.result);
    if (c.result != 0) {
      EXPECT_TRUE(connections.empty());
      continue;
    }
    ASSERT_EQ(connections.size(), c.entries);
    for (std::size_t i = 1; i < connections.size(); ++i) {
      EXPECT_LT(connections[i - 1].handle, connections[i].handle);
    }
  }
}

TEST_F(SimulatedRasTest, DialInProgressIsListedAndHangUpStopsItsPause) {
  // A minute per step, the longest allowed: only a pause that HangUp interrupts lets this test
  // finish in time.
  phonebook_.Write("[Slow]\nStepMs=60000\n");
  auto ras = MakeBackend();
  DialRecorder recorder;
  ConnectionHandle handle = kNoConnection;
  ASSERT_EQ(ras->Dial(Params(u"Slow"), recorder.Notifier(), handle), 0U);
  EXPECT_EQ(StatusOf(*ras, handle), 0U);  // opening the port, nothing reported yet
  std::vector<ActiveConnection> connections;
  ASSERT_EQ(ras->EnumConnections(kConnectionCapacity, connections), 0U);
  ASSERT_EQ(connections.size(), 1U);
  EXPECT_EQ(connections[0].handle, handle);
  EXPECT_EQ(connections[0].entry_name, u"Slow");

  EXPECT_EQ(ras->HangUp(handle), 0U);
  EXPECT_EQ(StatusOf(*ras, handle), kErrorInvalidHandle);
  // The first HangUp ended the life of the handle, so a second one is an error and not a harmless
  // repeat.
  EXPECT_EQ(ras->HangUp(handle), kErrorInvalidHandle);
  ASSERT_EQ(ras->EnumConnections(kConnectionCapacity, connections), 0U);
  EXPECT_TRUE(connections.empty());
  // The pause comes before the first notification, so a dial stopped in it has reported nothing,
  // not even state 0.
  EXPECT_TRUE(recorder.stream().empty());
}

// The status must be updated before the notifier is called, and must be readable from inside it. A
// backend that held the lock needed by GetConnectStatus while notifying would hang here.
TEST_F(SimulatedRasTest, StatusFollowsTheLastReportedStateWhileDialing) {
  phonebook_.Write("[E]\nStepMs=0\nStates=0,1,7,0x2000\n");
  auto ras = MakeBackend();
  std::mutex mutex;
  std::vector<std::uint32_t> seen;  // the status the notifier reads for each state it is given
  ConnectionHandle handle = kNoConnection;
  // The notifier can run before Dial has returned, so reading the plain handle there would race
  // with Dial writing it. The atomic copy is set only after Dial is done.
  std::atomic<ConnectionHandle> dialed{kNoConnection};
  DialRecorder recorder;
  DialNotifier record = recorder.Notifier();
  ASSERT_EQ(ras->Dial(
                Params(u"E"),
                // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): DialNotifier's
                [&](std::uint32_t message, std::uint32_t state, std::uint32_t error) {
                  // The handle is published before the first pause ends; wait for it.
                  ConnectionHandle own = kNoConnection;
                  // The acquire load pairs with the release store after Dial, so the loop ends as
                  // soon as the handle is published.
                  while ((own = dialed.load(std::memory_order_acquire)) == kNoConnection) {
                    std::this_thread::yield();
                  }
                  std::uint32_t status = 0;
                  ras->GetConnectStatus(own, status);
                  {
                    std::lock_guard lock(mutex);
                    seen.push_back(status);
                  }
                  // Passed on only after the status is stored: when WaitForEnd sees the last
                  // notification, the list of seen states is already complete.
                  record(message, state, error);
                },
                handle),
            0U);
  dialed.store(handle, std::memory_order_release);
  ASSERT_TRUE(recorder.WaitForEnd());
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 1, 7, 0x2000}));
}

// Holds the dial inside its third notification while another thread hangs up, then checks that
// HangUp returned only after that notification and that none came later.
TEST_F(SimulatedRasTest, NoNotificationIsDeliveredOnceHangUpHasReturned) {
  phonebook_.Write("[E]\nStepMs=0\n");
  auto ras = MakeBackend();
  std::mutex mutex;
  std::condition_variable changed;
  bool in_notifier = false;
  bool release_notifier = false;
  bool hang_up_returned = false;
  bool notified_after_hang_up = false;
  int calls = 0;
  ConnectionHandle handle = kNoConnection;
  ASSERT_EQ(ras->Dial(
                Params(u"E"),
                [&](std::uint32_t, std::uint32_t, std::uint32_t) {
                  std::unique_lock lock(mutex);
                  if (hang_up_returned) notified_after_hang_up = true;
                  // The first two calls return at once and the third blocks. The default script
                  // has 12 states, so more would follow if HangUp did not stop the dial.
                  if (++calls != 3) return;
                  in_notifier = true;
                  changed.notify_all();
                  // Waiting gives up the mutex, so the other threads can take it and set their
                  // flags while the notification is still in progress.
                  changed.wait(lock, [&] { return release_notifier; });
                  // Still inside a notification: HangUp must not have returned yet.
                  if (hang_up_returned) notified_after_hang_up = true;
                },
                handle),
            0U);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kPatience, [&] { return in_notifier; }));
  }
  // HangUp needs its own thread: it waits for the notifier, and the notifier waits for the release
  // given by the test thread.
  std::thread hang_up([&] {
    EXPECT_EQ(ras->HangUp(handle), 0U);
    std::lock_guard lock(mutex);
    hang_up_returned = true;
    changed.notify_all();
  });
  {
    // A correct HangUp waits for the notifier, so this wait runs out; a HangUp that returns
    // while a notification is still in progress ends it early and is caught below.
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 100ms, [&] { return hang_up_returned; });
    release_notifier = true;
    changed.notify_all();
  }
  hang_up.join();
  EXPECT_EQ(StatusOf(*ras, handle), kErrorInvalidHandle);
  ras.reset();  // any thread still running would be joined here and could still notify
  std::lock_guard lock(mutex);
  EXPECT_FALSE(notified_after_hang_up);
  // The dial stopped after the blocked notification although nine states of its script were left.
  EXPECT_EQ(calls, 3);
}

TEST_F(SimulatedRasTest, DestructorStopsDialsInFlight) {
  // One dial waits in its pause, the other is busy notifying (the longest list of states, each
  // notification taking a moment) when the backend goes.
  phonebook_.Write("[Slow]\nStepMs=60000\n[Busy]\nStepMs=0\nStates=" + [] {
    // Starts with one state and adds kMaxDialStates - 1 more, which gives exactly the longest list
    // allowed.
    std::string states = "1";
    for (std::size_t i = 1; i < kMaxDialStates; ++i) states += ",1";
    return states;
  }() + "\n");
  // Kept on the heap so that it can be destroyed right after the backend, while a thread left
  // running would still be using it.
  auto recorder = std::make_unique<DialRecorder>();
  auto ras = MakeBackend();
  ConnectionHandle slow = kNoConnection;
  ConnectionHandle busy = kNoConnection;
  ASSERT_EQ(ras->Dial(Params(u"Slow"), recorder->Notifier(), slow), 0U);
  DialNotifier slow_notifier = [record = recorder->Notifier()](std::uint32_t message,
                                                               std::uint32_t state,
                                                               std::uint32_t error) {
    // The delay makes the dial spend nearly all its time inside the notifier, so the backend is
    // likely to be destroyed during a notification.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    record(message, state, error);
  };
  ASSERT_EQ(ras->Dial(Params(u"Busy"), slow_notifier, busy), 0U);
  // All three come from Busy, as Slow is still in its first pause; the dial is then under way with
  // most of its states to go.
  ASSERT_TRUE(recorder->WaitForCount(3));
  ras.reset();
  // A dial thread that outlived the backend would now use a destroyed recorder (ASan sees it).
  recorder.reset();
}

// The drop changes the status and the list but is not notified, so a client learns of it only by
// asking.
TEST_F(SimulatedRasTest, LinkWithDropAfterMsDropsByItselfWithoutANotification) {
  phonebook_.Write("[Flaky]\nStepMs=0\nDropAfterMs=20\n");
  auto ras = MakeBackend();
  DialRecorder recorder;
  ConnectionHandle handle = kNoConnection;
  ASSERT_EQ(ras->Dial(Params(u"Flaky"), recorder.Notifier(), handle), 0U);
  ASSERT_TRUE(recorder.WaitForEnd());
  ASSERT_EQ(recorder.stream().back(), (Notification{.state = kStateConnected}));

  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // There is no notification to wait for, so the status is polled until the link drops or the
  // deadline passes.
  while (StatusOf(*ras, handle) == kStateConnected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  // A dropped link keeps its handle and reads as disconnected until it is hung up.
  EXPECT_EQ(StatusOf(*ras, handle), kStateDisconnected);
  std::vector<ActiveConnection> connections;
  ASSERT_EQ(ras->EnumConnections(kConnectionCapacity, connections), 0U);
  EXPECT_TRUE(connections.empty());

  EXPECT_EQ(ras->HangUp(handle), 0U);
  EXPECT_EQ(StatusOf(*ras, handle), kErrorInvalidHandle);
  // Read after HangUp, so the stream is final: it still ends with the connected state and the drop
  // added nothing.
  EXPECT_EQ(recorder.stream(), kDefaultSuccess);
}

// Both dials pause 1 ms per step and so can overlap. Each has its own recorder, so a state
// delivered to the wrong notifier would show in the exact comparison.
TEST_F(SimulatedRasTest, ConcurrentDialsEachReportTheirOwnStream) {
  phonebook_.Write("[Good]\nStepMs=1\n[Bad]\nStepMs=1\nFailState=2\nFailError=676\n");
  auto ras = MakeBackend();
  DialRecorder good;
  DialRecorder bad;
  ConnectionHandle good_handle = kNoConnection;
  ConnectionHandle bad_handle = kNoConnection;
  ASSERT_EQ(ras->Dial(Params(u"Good"), good.Notifier(), good_handle), 0U);
  ASSERT_EQ(ras->Dial(Params(u"Bad"), bad.Notifier(), bad_handle), 0U);
  ASSERT_TRUE(good.WaitForEnd());
  ASSERT_TRUE(bad.WaitForEnd());
  EXPECT_EQ(StatusOf(*ras, good_handle), kStateConnected);
  EXPECT_EQ(StatusOf(*ras, bad_handle), kStateDisconnected);
  ras.reset();
  EXPECT_EQ(good.stream(), kDefaultSuccess);
  EXPECT_EQ(bad.stream(), Then(Succeeding({0, 1}), {2, 676}));
}

// Handles stay unique across backends in the same process, not just within one. Two rounds of one
// active entry and three dials give eight handles, and each insert must find its handle new.
TEST_F(SimulatedRasTest, HandlesAreNeverReusedAndUnknownOnesGive6) {
  phonebook_.Write("[Up]\nActive=1\n[E]\nStepMs=0\nStartError=676\n");
  std::set<ConnectionHandle> handles;
  for (int round = 0; round < 2; ++round) {
    auto ras = MakeBackend();
    std::vector<ActiveConnection> connections;
    ASSERT_EQ(ras->EnumConnections(kConnectionCapacity, connections), 0U);
    ASSERT_EQ(connections.size(), 1U);
    EXPECT_TRUE(handles.insert(connections[0].handle).second);
    for (int dial = 0; dial < 3; ++dial) {
      ConnectionHandle handle = kNoConnection;
      // The entry fails at the start with 676, so nothing is ever notified and a null notifier
      // will do; the handle given out still has to be hung up.
      ASSERT_EQ(ras->Dial(Params(u"E"), nullptr, handle), kErrorLineBusy);
      EXPECT_TRUE(handles.insert(handle).second);
      EXPECT_EQ(ras->HangUp(handle), 0U);
    }
  }
  EXPECT_EQ(handles.count(kNoConnection), 0U);

  auto ras = MakeBackend();
  std::uint32_t state = 0;
  // This handle belonged to a backend that is gone, so the new one must not take it for its own
  // active connection.
  EXPECT_EQ(ras->GetConnectStatus(*handles.begin(), state), kErrorInvalidHandle);
  EXPECT_EQ(ras->HangUp(*handles.begin()), kErrorInvalidHandle);
  EXPECT_EQ(ras->HangUp(kNoConnection), kErrorInvalidHandle);
}

// The size counts the terminating zero: a text of n characters needs n + 1, and with n the call
// gives nothing rather than a shortened text. A code without a text gives nothing however large
// the size.
TEST_F(SimulatedRasTest, ErrorStringOnlyWhenItFitsWithItsTerminator) {
  auto ras = MakeBackend();
  const std::u16string text = RasErrorText(kErrorAuthenticationFailure).value();
  EXPECT_EQ(ras->GetErrorString(kErrorAuthenticationFailure, text.size() + 1), text);
  EXPECT_FALSE(ras->GetErrorString(kErrorAuthenticationFailure, text.size()).has_value());
  EXPECT_FALSE(ras->GetErrorString(9999, 512).has_value());
}

}  // namespace
}  // namespace quenlow::ras
