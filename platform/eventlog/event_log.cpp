#include "platform/eventlog/event_log.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace quenlow::eventlog {

std::string_view EventMessageText(std::uint32_t event_id) {
  switch (event_id) {
    case 0x00020001:
      return "制御チャネルを開きました。クライアントからの要求を受け付けます。";
    case 0xC0020002:
      return "制御チャネルのアクセス設定に必要なメモリを確保できませんでした。サービスを再起動して"
             "ください。";
    case 0xC0020003:
      return "制御チャネルのアクセス設定を初期化できませんでした。サービスを再起動してください。";
    case 0xC0020004:
      return "制御チャネルを開けませんでした。ポートが他のプログラムに使われていないか確認し、サー"
             "ビスを再起動してください。";
    case 0xC0020005:
      return "このオペレーティング "
             "システムのバージョンには対応していないため、サービスを開始しませんでした。";
    default:
      return "";
  }
}

std::string FormatEventRecord(std::string_view text, EventType type, std::uint16_t category,
                              std::uint32_t event_id) {
  char head[96];
  std::snprintf(head, sizeof head, "type=%s category=%u id=0x%08x text=",
                type == EventType::kError ? "error" : "information",
                static_cast<unsigned>(category), static_cast<unsigned>(event_id));
  std::string line(head);
  // One record is one line: a line break inside the insertion string must not start another.
  for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  return line;
}

EventLog::~EventLog() {
  if (registered_ && file_path_.empty()) closelog();
}

bool EventLog::RegisterSource() {
  if (registered_) return true;
  const char* file = std::getenv("QUENLOW_EVENT_LOG");
  if (file != nullptr && *file != '\0') {
    file_path_ = file;
  } else {
    file_path_.clear();
    openlog(kEventSourceName.data(), LOG_PID, LOG_DAEMON);
  }
  registered_ = true;
  return true;
}

void EventLog::LogEvent(std::string_view text, EventType type, std::uint16_t category,
                        std::uint32_t event_id) {
  std::lock_guard lock(mutex_);
  if (!RegisterSource()) return;
  const std::string record = FormatEventRecord(text, type, category, event_id);
  const std::string_view message = EventMessageText(event_id);
  if (file_path_.empty()) {
    syslog(type == EventType::kError ? LOG_ERR : LOG_INFO, "%s message=%.*s", record.c_str(),
           static_cast<int>(message.size()), message.data());
    return;
  }
  // O_APPEND keeps whole lines when several processes write one file.
  const int fd = ::open(file_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd < 0) {
    registered_ = false;  // lost without notice; the next record tries again
    return;
  }
  const std::string line = record + "\n";
  const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
  if (written != static_cast<ssize_t>(line.size())) registered_ = false;
}

}  // namespace quenlow::eventlog
