// The windows' request-reply transactions (probe, status, entry list, hang-up) run on a thread of
// their own, so that the GUI thread keeps repainting and answering while one waits for the
// service's single instance (another client's dial holds it for half a minute). They run one at a
// time, in the order they were asked for; each reply is handed back to the GUI thread, where the
// step its asker gave runs. The dial exchange is not one of them: it has its own reader.
//
// Replies come back through a queue under a lock; the GUI thread is woken by an empty posted
// event and takes them from the queue, so nothing is handed over through Qt's event queue.
#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/gui/secure_channel_refusals.h"

namespace quenlow::client {
class ClientChannel;
}  // namespace quenlow::client

namespace quenlow::gui {

enum class TransactionKind {
  kProbe,    // the presence probe (waits at most 1000 ms for the instance)
  kStatus,   // the status of `entry_cp932`
  kEntries,  // the entry list and the shared entry's name
  kHangup,   // hang up the connection the service remembers
  kNone,     // sends nothing: its step runs once everything asked for before has been answered
};

// What one transaction asks; the names as ConnectionSettings holds them (CP932).
struct TransactionRequest {
  TransactionKind kind = TransactionKind::kNone;
  std::string server_cp932;
  std::string entry_cp932;  // kStatus only

  static TransactionRequest Of(TransactionKind kind, std::string server_cp932 = {},
                               std::string entry_cp932 = {}) {
    return {.kind = kind,
            .server_cp932 = std::move(server_cp932),
            .entry_cp932 = std::move(entry_cp932)};
  }
};

struct TransactionReply {
  bool ok = false;
  int probe_error = 0;               // kProbe: the errno when it failed
  std::string error_text_cp932;      // the others: PipeClient::LastErrorText when it failed
  std::string text_cp932;            // kStatus, kHangup: the reply text
  std::vector<std::string> entries;  // kEntries
  std::string shared_name_cp932;     // kEntries
  // The secure channel: the server's fingerprint when a handshake ran (also when its check
  // refused it), the client's own, and the error code of a failure (probe_error for kProbe).
  std::string server_fingerprint;
  std::string own_fingerprint;
  int error_code = 0;

  RefusalFacts refusal() const {
    return {.error_code = error_code,
            .server_fingerprint = server_fingerprint,
            .own_fingerprint = own_fingerprint};
  }
};

class TransactionQueue final : public QObject {
 public:
  using Step = std::function<void(const TransactionReply&)>;

  // How long the queue's end waits for a transaction in progress. A transaction cannot be cut
  // short (the client core offers no way), so one still waiting for the instance after this is
  // left to end on its own; its reply is dropped, and the program's end ends it.
  static constexpr std::chrono::milliseconds kEndWait{1000};

  // `channel`: the secure channel the transactions use (shared: a worker left to finish keeps
  // it); null sends plain frames to every server.
  explicit TransactionQueue(std::shared_ptr<client::ClientChannel> channel = nullptr);
  ~TransactionQueue() override;
  TransactionQueue(const TransactionQueue&) = delete;
  TransactionQueue& operator=(const TransactionQueue&) = delete;

  // Queues `request` behind those asked for before; `then` runs on the GUI thread with the reply,
  // unless `context` is gone by then or has had its steps dropped. Steps must not throw (the
  // windows run their bodies through RunGuarded). GUI thread only, as is everything here.
  void Ask(TransactionRequest request, QObject& context, Step then);
  // Something asked for has not had its step run yet.
  bool Busy() const { return !steps_.empty(); }
  // Drops the steps `context` is waiting for (its transactions still run, in order); a window
  // calls it as it goes, so that no step it gave outlives it.
  void DropSteps(const QObject& context);

 protected:
  void customEvent(QEvent* event) override;

 private:
  struct Shared;
  struct PendingStep {
    QPointer<QObject> context;
    const QObject* owner;  // for DropSteps, also once `context` is being destroyed
    Step then;
  };

  // The worker's loop; it owns its share of `shared`.
  static void Work(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  std::deque<PendingStep> steps_;  // in the order asked; one per request not yet answered here
  std::thread worker_;
};

}  // namespace quenlow::gui
