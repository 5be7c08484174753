// The state the listener carries from request to request: the remembered connection, the
// reply of the request being served, and the completion flags of a dial in progress.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.h"
#include "platform/ras/ras_api.h"
#include "service/core/message_sink.h"

namespace quenlow::service {

// DialDone and DialFailed, handed from the RAS notification thread to the listener thread.
// The outcome is stored before completion is signalled, under one mutex, so the listener never
// sees completion with a stale outcome; the wait uses no CPU.
class DialCompletion {
 public:
  // Clears both flags and starts a new dial generation; returns it.
  std::uint64_t Reset();
  // Runs `write` and then records the outcome, unless `generation` is not the running dial or
  // it already has an outcome. Holding the lock across the write keeps the last notification
  // ahead of the final reply on the wire.
  template <typename Write>
  void Notify(std::uint64_t generation, Write&& write, bool has_outcome, bool failed);
  // Blocks until DialDone; returns DialFailed.
  bool Wait();

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  std::uint64_t generation_ = 0;
  bool DialDone = false;
  bool DialFailed = false;
};

// What the handlers tell the administrator about beside their replies; the service host writes
// event records for it.
class AdministratorNotices {
 public:
  enum class NameRole { kEntry, kSharedConnection };
  virtual ~AdministratorNotices() = default;
  // `name`, an entry's or the shared connection's, holds a character the channel cannot carry
  // (ras::ChannelCanCarryName) and was left out of the entry list. Called for every listing
  // that meets it.
  virtual void NameNotSent(NameRole role, std::u16string_view name) = 0;
  // How reading the machine hive for the shared connection went, at every request that reads
  // it: a hive that is there but cannot be read (no permission, damaged) was taken as sharing
  // nothing.
  virtual void MachineHiveRead(const Status& outcome) = 0;
};

struct ListenerState {
  ListenerState(ras::RasApi& ras_api, Sleeper& hangup_sleeper)
      : ras(ras_api), sleeper(hangup_sleeper) {}

  ras::RasApi& ras;
  Sleeper& sleeper;

  // The reply of the request being served (CP932 text); the listener sends it with its NUL.
  std::string ReplyBuffer;
  // The connection the service dialed or adopted by name; kNoConnection when none.
  ras::ConnectionHandle CurrentConnection = ras::kNoConnection;
  // The client of the exchange being served; dial notifications are written to it.
  MessageSink* sink = nullptr;
  // Where notices for the administrator go; none when null.
  AdministratorNotices* notices = nullptr;
  DialCompletion dial;
};

template <typename Write>
void DialCompletion::Notify(std::uint64_t generation, Write&& write, bool has_outcome,
                            bool failed) {
  std::lock_guard lock(mutex_);
  if (generation != generation_ || DialDone) return;
  write();
  if (!has_outcome) return;
  DialFailed = failed;
  DialDone = true;
  done_changed_.notify_all();
}

}  // namespace quenlow::service
