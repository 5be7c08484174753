#include "service/admin/event_commands.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/error_text.h"
#include "common/unique_fd.h"
#include "platform/eventlog/event_log.h"
#include "service/admin/admin_messages.h"
#include "service/admin/event_records.h"
#include "service/admin/report_options.h"
#include "service/core/service_events.h"

namespace quenlow::admin {
namespace {

using Json = nlohmann::ordered_json;
namespace events = service::events;

// A record line is short; a longer line is no record and is skipped, not held.
constexpr std::size_t kMaxLineBytes = std::size_t{64} * 1024;
// Where journald takes records: without it there is no journal to read.
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";
// The unit and the user the service runs as (data/server: quenlow.service, quenlow.sysusers).
constexpr std::string_view kServiceUnit = "quenlow.service";
constexpr const char* kServiceUser = "quenlow";

std::optional<uid_t> ServiceUserId() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwnam_r(kServiceUser, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return std::nullopt;
  }
  return found->pw_uid;
}

struct ReadRecords {
  std::vector<EventRecord> records;  // oldest first
  std::optional<std::string> problem;
};

// The last `count` records of the file, oldest first; lines that are no record are passed over.
ReadRecords ReadFileRecords(const std::filesystem::path& file, std::size_t count) {
  ReadRecords result;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    const int error = errno;
    if (error == ENOENT) return result;  // the service has written nothing yet
    result.problem = EventFileUnreadableText(file.string(), error);
    return result;
  }
  std::deque<EventRecord> kept;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kMaxLineBytes) continue;
    std::optional<EventRecord> record = ParseEventLine(line);
    if (!record) continue;
    kept.push_back(std::move(*record));
    if (kept.size() > count) kept.pop_front();
  }
  result.records.assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
  return result;
}

// __REALTIME_TIMESTAMP (microseconds since the epoch) as UTC in ISO 8601.
std::optional<std::string> JournalTime(const Json& entry) {
  const auto stamp = entry.find("__REALTIME_TIMESTAMP");
  if (stamp == entry.end() || !stamp->is_string()) return std::nullopt;
  // Read in place: a copy of the text would be gone before its end could be checked.
  const std::string& digits = stamp->get_ref<const std::string&>();
  long long micros = 0;
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), micros);
  if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size()) {
    return std::nullopt;
  }
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  if (gmtime_r(&seconds, &utc) == nullptr) return std::nullopt;
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) return std::nullopt;
  return std::string(text);
}

// MESSAGE as journalctl gives it: a string, or an array of bytes when it is not UTF-8.
std::string JournalMessage(const Json& entry) {
  const auto message = entry.find("MESSAGE");
  if (message == entry.end()) return {};
  if (message->is_string()) return message->get<std::string>();
  std::string bytes;
  if (message->is_array()) {
    for (const Json& byte : *message) {
      if (byte.is_number_unsigned()) bytes.push_back(static_cast<char>(byte.get<unsigned>()));
    }
  }
  return bytes;
}

// Who may have written a record: the journal's trusted fields, which journald takes from the
// sender's credentials, not from the message. SYSLOG_IDENTIFIER, which any local user sets with
// `logger -t QUENLOW`, only picks the records out of the service's other lines. Either match
// serves: the service's user (always in the record, also when the service ended right after
// writing it), or its unit (for a service that runs as another user). Matches joined by "+" are
// alternatives, the others all hold.
std::vector<std::string> JournalArguments(std::size_t count) {
  const std::string identifier = "SYSLOG_IDENTIFIER=" + std::string(eventlog::kEventSourceName);
  std::vector<std::string> arguments{"journalctl", "--no-pager", "--quiet", "--output=json",
                                     "--lines=" + std::to_string(count)};
  const std::optional<uid_t> service_user = ServiceUserId();
  if (service_user) {
    arguments.push_back(identifier);
    arguments.push_back("_UID=" + std::to_string(*service_user));
    arguments.emplace_back("+");
  }
  arguments.push_back(identifier);
  arguments.push_back("_SYSTEMD_UNIT=" + std::string(kServiceUnit));
  return arguments;
}

// Starts journalctl with `arguments`, its standard output on the returned descriptor's other
// end, its standard error discarded; -1 when it could not be started.
pid_t StartReader(const std::vector<std::string>& arguments, UniqueFd& output) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pid > 0) output = std::move(read_end);
  return pid;
}

ReadRecords ReadJournalRecords(std::size_t count) {
  ReadRecords result;
  UniqueFd output;
  const pid_t reader = StartReader(JournalArguments(count), output);
  FILE* stream = reader > 0 ? ::fdopen(output.get(), "r") : nullptr;
  if (stream != nullptr) output.Release();  // the stream closes it now
  std::string line;
  char buffer[4096];
  const auto take_line = [&result, &line] {
    if (line.size() > kMaxLineBytes) return;
    const Json entry = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!entry.is_object()) return;
    std::optional<EventRecord> record = ParseJournalMessage(JournalMessage(entry));
    if (!record) return;
    record->time = JournalTime(entry);
    result.records.push_back(std::move(*record));
  };
  while (stream != nullptr && std::fgets(buffer, sizeof buffer, stream) != nullptr) {
    line += buffer;
    if (line.ends_with('\n')) {
      line.pop_back();
      take_line();
      line.clear();
    } else if (line.size() > kMaxLineBytes) {
      line.resize(kMaxLineBytes + 1);  // keeps reading to the line's end, holding no more
    }
  }
  if (stream != nullptr) std::fclose(stream);
  int status = -1;
  if (reader > 0) {
    while (::waitpid(reader, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!line.empty()) take_line();
  const bool read_all = reader > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // Without journald there is no journal to read: said when nothing could be read, so that the
  // records journal files keep are shown all the same.
  if (result.records.empty() && !std::filesystem::exists(kJournalSocket)) {
    result.problem = JournalNotRunningText();
  } else if (!read_all) {
    result.records.clear();
    result.problem = JournalUnreadableText();
  }
  return result;
}

// The word for what a record's insertion string names: the JSON member "subject", and the
// fact's name in the plain listing.
std::string_view SubjectWord(const events::ServiceEvent* known) {
  if (known == nullptr) return "text";
  switch (known->subject) {
    case events::Subject::kNothing:
      return "none";
    case events::Subject::kEntry:
      return "entry";
    case events::Subject::kAddress:
      return "address";
    case events::Subject::kFile:
      return "file";
    case events::Subject::kName:
      return "name";
    case events::Subject::kDetail:
      break;
  }
  return "detail";
}

Json RecordJson(const EventRecord& record) {
  const events::ServiceEvent* known = events::FindServiceEvent(record.id);
  Json json = Json::object();
  json["time"] = record.time ? Json(*record.time) : Json(nullptr);
  json["type"] = record.type;
  json["category"] = record.category;
  char id[16];
  std::snprintf(id, sizeof id, "0x%08x", static_cast<unsigned>(record.id));
  json["id"] = id;
  json["meaning"] = known != nullptr ? std::string(known->definition.meaning) : std::string();
  json["title"] = known != nullptr ? std::string(known->title) : std::string();
  json["subject"] = std::string(SubjectWord(known));
  json["text"] = ShownName(record.text);
  Json fields = Json::object();
  for (const auto& [name, value] : record.fields) fields[name] = ShownName(value);
  json["fields"] = std::move(fields);
  return json;
}

// One record for a person: time, type, meaning, then what it is about and its facts, each as
// " name=value" with the event log's own quoting, so that a name a client chose (an entry, a user)
// stays one value however many " name=" it holds.
std::string RecordLine(const EventRecord& record) {
  const events::ServiceEvent* known = events::FindServiceEvent(record.id);
  std::string line = record.time ? *record.time + " " : std::string();
  line += EventTypeName(record.type);
  line += " ";
  line += known != nullptr ? std::string(known->definition.meaning) : UnknownEventText(record.id);
  const bool says_nothing =
      known != nullptr && known->subject == events::Subject::kNothing && record.text == "0";
  if (!record.text.empty() && !says_nothing) {
    eventlog::AppendEventField(line, {.name = SubjectWord(known), .value = ShownName(record.text)});
  }
  for (const auto& [name, value] : record.fields) {
    eventlog::AppendEventField(line, {.name = name, .value = ShownName(value)});
  }
  return line + "\n";
}

}  // namespace

int ShowRecentEvents(std::span<const std::string_view> arguments, Output& output) {
  ReportOptions options;
  std::string problem;
  if (!ParseReportOptions(arguments, /*takes_lines=*/true, options, problem)) {
    output.err << problem;
    return kExitUsage;
  }
  const char* file = std::getenv("QUENLOW_EVENT_LOG");
  const bool from_file = file != nullptr && *file != '\0';
  const ReadRecords read =
      from_file ? ReadFileRecords(file, options.lines) : ReadJournalRecords(options.lines);
  if (options.json) {
    Json json = Json::object();
    json["command"] = "events";
    json["source"] = from_file ? "file" : "journal";
    if (from_file) json["file"] = ShownName(file);
    json["ok"] = !read.problem.has_value();
    if (read.problem) {
      json["error"] = *read.problem;
    } else {
      Json records = Json::array();
      for (const EventRecord& record : read.records) records.push_back(RecordJson(record));
      json["events"] = std::move(records);
    }
    output.out << json.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
  } else if (!read.problem) {
    if (read.records.empty()) output.out << NoEventsText();
    for (const EventRecord& record : read.records) output.out << RecordLine(record);
  }
  if (read.problem) {
    output.err << *read.problem << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace quenlow::admin
