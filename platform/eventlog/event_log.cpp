#include "platform/eventlog/event_log.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/unique_fd.h"

namespace quenlow::eventlog {

std::string FormatEventRecord(const EventDefinition& event, std::string_view insertion) {
  char head[96];
  std::snprintf(head, sizeof head, "type=%s category=%u id=0x%08x text=",
                event.type == EventType::kError ? "error" : "information",
                static_cast<unsigned>(event.category), static_cast<unsigned>(event.id));
  std::string line(head);
  // One record is one line: a line break inside the insertion string must not start another.
  for (char c : insertion) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  return line;
}

EventLog::~EventLog() {
  if (sink_open_ && file_path_.empty()) closelog();
}

void EventLog::OpenSink() {
  if (sink_open_) return;
  const char* file = std::getenv("QUENLOW_EVENT_LOG");
  if (file != nullptr && *file != '\0') {
    file_path_ = file;
  } else {
    file_path_.clear();
    openlog(kEventSourceName.data(), LOG_PID, LOG_DAEMON);
  }
  sink_open_ = true;
}

void EventLog::LogEvent(const EventDefinition& event, std::string_view insertion) {
  std::lock_guard lock(mutex_);
  OpenSink();
  const std::string record = FormatEventRecord(event, insertion);
  if (file_path_.empty()) {
    syslog(event.type == EventType::kError ? LOG_ERR : LOG_INFO, "%s message=%.*s", record.c_str(),
           static_cast<int>(event.meaning.size()), event.meaning.data());
    return;
  }
  // O_APPEND keeps whole lines when several processes write one file.
  UniqueFd fd(::open(file_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640));
  if (!fd.valid()) {
    sink_open_ = false;  // lost without notice; the next record tries again
    return;
  }
  const std::string line = record + "\n";
  const ssize_t written = ::write(fd.get(), line.data(), line.size());
  if (written != static_cast<ssize_t>(line.size())) sink_open_ = false;
}

}  // namespace quenlow::eventlog
