#include "platform/eventlog/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace quenlow::eventlog {
namespace {

const char* TypeName(EventType type) {
  switch (type) {
    case EventType::kError:
      return "error";
    case EventType::kWarning:
      return "warning";
    case EventType::kInformation:
      break;
  }
  return "information";
}

int SyslogPriority(EventType type) {
  switch (type) {
    case EventType::kError:
      return LOG_ERR;
    case EventType::kWarning:
      return LOG_WARNING;
    case EventType::kInformation:
      break;
  }
  return LOG_INFO;
}

bool SameProblem(const Error& a, const Error& b) {
  return a.code == b.code && a.file == b.file && a.system_error == b.system_error;
}

// Writes all of `line`; 0 or the errno.
int WriteAll(int fd, std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    line.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }

}  // namespace

void AppendEventField(std::string& line, const EventField& field) {
  line += ' ';
  line += field.name;
  line += '=';
  const bool quoted =
      field.value.empty() || field.value.find_first_of(" \"\\=") != std::string_view::npos;
  if (quoted) line += '"';
  for (const char c : field.value) {
    if (IsControl(c)) {
      line += kReplacementCharacter;
      continue;
    }
    if (quoted && (c == '"' || c == '\\')) line += '\\';
    line += c;
  }
  if (quoted) line += '"';
}

std::string FormatEventRecord(const EventDefinition& event, std::string_view insertion,
                              std::initializer_list<EventField> fields) {
  char head[96];
  std::snprintf(head, sizeof head, "type=%s category=%u id=0x%08x text=", TypeName(event.type),
                static_cast<unsigned>(event.category), static_cast<unsigned>(event.id));
  std::string line(head);
  // One record is one line: a line break inside the insertion string must not start another.
  for (char c : insertion) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  for (const EventField& field : fields) AppendEventField(line, field);
  return line;
}

EventLog::~EventLog() {
  if (syslog_open_) closelog();
}

void EventLog::SetDiagnostics(Diagnostics diagnostics) {
  const std::lock_guard lock(mutex_);
  diagnostics_ = std::move(diagnostics);
}

bool EventLog::OpenSink() {
  if (sink_open_) return true;
  const char* file = std::getenv("QUENLOW_EVENT_LOG");
  if (file == nullptr || *file == '\0') {
    file_path_.clear();
    sink_open_ = true;
    return true;
  }
  file_path_ = file;
  // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader, for ever if none
  // comes. O_APPEND keeps whole lines when several processes write one file.
  UniqueFd fd(::open(file_path_.c_str(),
                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0640));
  if (!fd.valid()) {
    const int error = errno;
    struct stat status {};
    // A FIFO without a reader fails with ENXIO: say what it is rather than that.
    if (::stat(file_path_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      Report(Error(ErrorCode::kFileNotRegular).InFile(file_path_));
    } else {
      Report(Error(ErrorCode::kFileOpen).InFile(file_path_).WithErrno(error));
    }
    return false;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    Report(Error(ErrorCode::kFileNotRegular).InFile(file_path_));
    return false;
  }
  file_ = std::move(fd);
  sink_open_ = true;
  return true;
}

void EventLog::WriteToSyslog(const EventDefinition& event, const std::string& record) {
  if (!syslog_open_) {
    openlog(kEventSourceName.data(), LOG_PID, LOG_DAEMON);
    syslog_open_ = true;
  }
  syslog(SyslogPriority(event.type), "%s message=%.*s", record.c_str(),
         static_cast<int>(event.meaning.size()), event.meaning.data());
}

void EventLog::Report(const Error& problem) {
  if (reported_problem_ && SameProblem(*reported_problem_, problem)) return;
  reported_problem_ = problem;
  if (diagnostics_) diagnostics_(problem);
}

void EventLog::LogEvent(const EventDefinition& event, std::string_view insertion) noexcept {
  LogEvent(event, insertion, {});
}

void EventLog::LogEvent(const EventDefinition& event, std::string_view insertion,
                        std::initializer_list<EventField> fields) noexcept {
  try {
    const std::lock_guard lock(mutex_);
    const std::string record = FormatEventRecord(event, insertion, fields);
    if (OpenSink()) {
      if (file_path_.empty()) {
        WriteToSyslog(event, record);
        return;
      }
      const int error = WriteAll(file_.get(), record + "\n");
      if (error == 0) {
        reported_problem_.reset();  // the log works: a later problem is worth saying again
        return;
      }
      Report(Error(ErrorCode::kFileWrite).InFile(file_path_).WithErrno(error));
      file_.Reset();
      sink_open_ = false;  // the next record tries the file again
    }
    // The file cannot take it: the record goes to syslog (the journal, under systemd) instead
    // of being lost.
    WriteToSyslog(event, record);
  } catch (...) {
    // No memory for the record: it is lost, as a record that cannot be written is.
  }
}

void EventLog::Reopen() {
  const std::lock_guard lock(mutex_);
  if (syslog_open_) {
    closelog();
    syslog_open_ = false;
  }
  file_.Reset();
  sink_open_ = false;
}

}  // namespace quenlow::eventlog
