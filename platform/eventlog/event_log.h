// Event-log records of the service: to syslog (facility daemon), or, with QUENLOW_EVENT_LOG set,
// appended to that file one line each:
//   type=<error|warning|information> category=<n> id=0x<8 hex> text=<insertion string>
// A record may carry more facts after the insertion string, each as " name=value"; a value with
// a blank, a quote, a backslash or an equals sign is written in double quotes ("a \"b\"").
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/unique_fd.h"

namespace quenlow::eventlog {

enum class EventType : std::uint16_t { kError = 1, kWarning = 2, kInformation = 4 };

inline constexpr std::string_view kEventSourceName = "QUENLOW";

// One kind of record: its fixed id, category and type, and what it means (the text a message
// file holds for the id; syslog carries it after the record, the file sink leaves it out).
struct EventDefinition {
  std::uint32_t id = 0;
  std::uint16_t category = 0;
  EventType type = EventType::kInformation;
  std::string_view meaning;
};

// One more fact of a record: `name` is a word of the program's own; `value` may come from anyone
// (control characters become U+FFFD, so that a record stays one line).
struct EventField {
  std::string_view name;
  std::string_view value;
};

class EventLog {
 public:
  // Receives why the file of QUENLOW_EVENT_LOG cannot take records (kFileOpen with errno,
  // kFileNotRegular, kFileWrite with errno), once until the problem changes or a record was
  // written in between. Called with the log's lock held: it must not write records itself.
  using Diagnostics = std::function<void(const Error& problem)>;

  EventLog() = default;
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  void SetDiagnostics(Diagnostics diagnostics);

  // Writes one record of `event` with its insertion string. The sink is opened on first use and
  // kept open. A record the file cannot take goes to syslog instead (the problem goes to the
  // diagnostics), and the file is opened again for the next record. Never throws and never waits
  // on the file: a FIFO or device named as the log is refused, not opened for writing.
  void LogEvent(const EventDefinition& event, std::string_view insertion) noexcept;
  // The same with more facts after the insertion string.
  void LogEvent(const EventDefinition& event, std::string_view insertion,
                std::initializer_list<EventField> fields) noexcept;

  // Closes the sink, so that the next record opens it again: a log file that was moved away (by
  // a log rotation) is then created anew.
  void Reopen();

 private:
  bool OpenSink();                    // needs mutex_; false when the file cannot take records
  void Report(const Error& problem);  // needs mutex_
  void WriteToSyslog(const EventDefinition& event, const std::string& record);  // needs mutex_

  std::mutex mutex_;
  Diagnostics diagnostics_;  // guarded by mutex_
  bool sink_open_ = false;
  bool syslog_open_ = false;  // guarded by mutex_
  std::string file_path_;     // empty: syslog
  UniqueFd file_;             // the open log file, when file_path_ is set
  std::optional<Error> reported_problem_;
};

// Appends " name=value" to `line` as a record carries it: the value in double quotes, with \" and
// \\ inside, when a blank, quote, backslash or equals sign (or nothing) could make a reader take
// it for more than one fact or for none; control characters as U+FFFD.
void AppendEventField(std::string& line, const EventField& field);

// The line written for one record in the file sink (without its line break).
std::string FormatEventRecord(const EventDefinition& event, std::string_view insertion,
                              std::initializer_list<EventField> fields = {});

}  // namespace quenlow::eventlog
