#include "client/gui/transaction_queue.h"

#include <QCoreApplication>
#include <QEvent>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

#include "client/core/pipe_client.h"
#include "client/core/secure_channel.h"

namespace quenlow::gui {
namespace {

// Wakes the GUI thread: one reply waits in the queue.
QEvent::Type ReplyReadyEvent() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// Runs one transaction on `pipe`, a client of the worker's own: the GUI thread's PipeClient
// keeps the connection settings and the dial exchange.
TransactionReply Run(client::PipeClient& pipe, const TransactionRequest& request) {
  client::ConnectionSettings& connection = pipe.connection_settings();
  connection.set_server_name(request.server_cp932);
  connection.set_entry_name(request.entry_cp932);
  TransactionReply reply;
  try {
    switch (request.kind) {
      case TransactionKind::kProbe:
        reply.ok = pipe.ProbeServer(reply.probe_error);
        reply.error_code = reply.probe_error;
        reply.server_fingerprint = pipe.LastServerFingerprint();
        reply.own_fingerprint = pipe.OwnFingerprint();
        return reply;
      case TransactionKind::kStatus:
        reply.ok = pipe.QueryStatus(reply.text_cp932);
        break;
      case TransactionKind::kEntries:
        reply.ok = pipe.QueryEntries(reply.entries, reply.shared_name_cp932);
        break;
      case TransactionKind::kHangup:
        reply.ok = pipe.HangupEntry(reply.text_cp932);
        break;
      case TransactionKind::kNone:
        reply.ok = true;
        break;
    }
    if (!reply.ok) reply.error_text_cp932 = pipe.LastErrorText();
    reply.error_code = pipe.LastErrorCode();
    reply.server_fingerprint = pipe.LastServerFingerprint();
    reply.own_fingerprint = pipe.OwnFingerprint();
  } catch (const std::bad_alloc&) {
    // The only thing the pipe client throws; said as the system would say it.
    reply = {};
    reply.probe_error = ENOMEM;
    reply.error_text_cp932 = client::FormatWin32Error(ENOMEM);
  }
  return reply;
}

}  // namespace

// Between the GUI thread and the worker; every member under `mutex`.
struct TransactionQueue::Shared {
  std::mutex mutex;
  std::condition_variable changed;  // a request came, the queue is going, or the worker ended
  std::deque<TransactionRequest> requests;
  std::deque<TransactionReply> replies;
  QObject* receiver = nullptr;  // the queue, woken for each reply; null once it is going
  bool stopping = false;
  bool worker_ended = false;
  std::shared_ptr<client::ClientChannel> channel;  // set before the worker starts
};

TransactionQueue::TransactionQueue(std::shared_ptr<client::ClientChannel> channel)
    : shared_(std::make_shared<Shared>()) {
  shared_->receiver = this;
  shared_->channel = std::move(channel);
  // The worker holds the shared part itself, so that a worker left to finish (see kEndWait)
  // never reaches freed memory.
  worker_ = std::thread([shared = shared_] { Work(shared); });
}

TransactionQueue::~TransactionQueue() {
  bool ended = false;
  {
    std::unique_lock lock(shared_->mutex);
    shared_->receiver = nullptr;
    shared_->stopping = true;
    shared_->requests.clear();
    shared_->changed.notify_all();
    ended = shared_->changed.wait_for(lock, kEndWait, [this] { return shared_->worker_ended; });
  }
  if (ended) {
    worker_.join();
  } else {
    worker_.detach();
  }
}

void TransactionQueue::Ask(TransactionRequest request, QObject& context, Step then) {
  steps_.push_back({.context = &context, .owner = &context, .then = std::move(then)});
  const std::lock_guard lock(shared_->mutex);
  shared_->requests.push_back(std::move(request));
  shared_->changed.notify_all();
}

void TransactionQueue::DropSteps(const QObject& context) {
  for (PendingStep& step : steps_) {
    if (step.owner == &context) {
      step.context = nullptr;
      // Released now, while whatever the step holds on to still exists.
      step.then = nullptr;
    }
  }
}

void TransactionQueue::customEvent(QEvent* event) {
  if (event->type() != ReplyReadyEvent()) {
    QObject::customEvent(event);
    return;
  }
  TransactionReply reply;
  {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->replies.empty()) return;
    reply = std::move(shared_->replies.front());
    shared_->replies.pop_front();
  }
  if (steps_.empty()) return;
  // Taken off before it runs: a step that asks again, or shows a box while others arrive, finds
  // the queue as it is without it.
  PendingStep step = std::move(steps_.front());
  steps_.pop_front();
  if (step.context != nullptr && step.then) step.then(reply);
}

void TransactionQueue::Work(const std::shared_ptr<Shared>& shared) {
  client::PipeClient pipe;
  // Set before this thread started, and never changed.
  pipe.set_channel(shared->channel.get());
  for (;;) {
    TransactionRequest request;
    {
      std::unique_lock lock(shared->mutex);
      shared->changed.wait(lock, [&] { return shared->stopping || !shared->requests.empty(); });
      if (shared->stopping) break;
      request = std::move(shared->requests.front());
      shared->requests.pop_front();
    }
    TransactionReply reply = Run(pipe, request);
    const std::lock_guard lock(shared->mutex);
    if (shared->receiver == nullptr) break;
    shared->replies.push_back(std::move(reply));
    // Posted under the lock: the queue cannot go between the check and the post.
    QCoreApplication::postEvent(shared->receiver, new QEvent(ReplyReadyEvent()));
  }
  const std::lock_guard lock(shared->mutex);
  shared->worker_ended = true;
  shared->changed.notify_all();
}

}  // namespace quenlow::gui
