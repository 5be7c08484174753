// Event-log records of the service: to syslog (facility daemon), or, with QUENLOW_EVENT_LOG set,
// appended to that file one line each:
//   type=<error|information> category=<n> id=0x<8 hex> text=<insertion string>
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace quenlow::eventlog {

enum class EventType : std::uint16_t { kError = 1, kInformation = 4 };

inline constexpr std::string_view kEventSourceName = "QUENLOW";

// One kind of record: its fixed id, category and type, and what it means (the text a message
// file holds for the id; syslog carries it after the record, the file sink leaves it out).
struct EventDefinition {
  std::uint32_t id = 0;
  std::uint16_t category = 0;
  EventType type = EventType::kInformation;
  std::string_view meaning;
};

class EventLog {
 public:
  EventLog() = default;
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Writes one record of `event` with its insertion string. The sink is opened on first use; a
  // record that cannot be written is lost without notice and the sink is opened again for the
  // next record.
  void LogEvent(const EventDefinition& event, std::string_view insertion);

 private:
  void OpenSink();  // needs mutex_

  std::mutex mutex_;
  bool sink_open_ = false;
  std::string file_path_;  // empty: syslog
};

// The line written for one record in the file sink (without its line break).
std::string FormatEventRecord(const EventDefinition& event, std::string_view insertion);

}  // namespace quenlow::eventlog
