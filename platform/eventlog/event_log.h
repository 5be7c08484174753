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

// Our own text for each event id of the service, standing in for a message library.
std::string_view EventMessageText(std::uint32_t event_id);

class EventLog {
 public:
  EventLog() = default;
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Registers the source on first use; a record that cannot be written is lost without notice
  // and registration is tried again with the next record.
  void LogEvent(std::string_view text, EventType type, std::uint16_t category,
                std::uint32_t event_id);

 private:
  bool RegisterSource();

  std::mutex mutex_;
  bool registered_ = false;
  std::string file_path_;  // empty: syslog
};

// The line written for one record in the file sink (without its line break).
std::string FormatEventRecord(std::string_view text, EventType type, std::uint16_t category,
                              std::uint32_t event_id);

}  // namespace quenlow::eventlog
