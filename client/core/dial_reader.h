// The body of the dial exchange's reader thread.
#pragma once

#include <atomic>

class QObject;

namespace quenlow::pipe {
class ClientPipe;
}

namespace quenlow::client {

// Reads the exchange's messages and posts each one to `receiver` as a DialEvent: notifications
// with kDialEventNotification, then the final reply ("接続完了" kDialEventConnected, "接続失敗"
// kDialEventFailed) or, when a read fails, the error text with kDialEventFailed; then returns.
// Once `closing` is set (acquire; the owner sets it with release before closing the pipe) a read
// that fails because of the close posts nothing: the owner has ended the exchange itself.
// `pipe` and `receiver` must outlive the call.
void RunDialReader(pipe::ClientPipe& pipe, QObject* receiver, const std::atomic<bool>& closing);

}  // namespace quenlow::client
