// One connected socket after the grant, as both ends use it: whole frames in and out, writes
// from several threads, and a close that another thread's blocked read or write cannot outlive.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "common/unique_fd.h"
#include "platform/pipe/frame_reader.h"
#include "platform/pipe/socket_io.h"

namespace quenlow::pipe {

class FramedConnection {
 public:
  FramedConnection(UniqueFd socket, std::chrono::milliseconds write_stall_limit);
  FramedConnection(const FramedConnection&) = delete;
  FramedConnection& operator=(const FramedConnection&) = delete;
  ~FramedConnection();

  // Reads one frame (see FrameReader). Once a read has failed the stream may be mid-frame, so
  // every later read fails at once with the same error. ECONNABORTED after a close.
  int Read(std::size_t capacity, const Deadline& deadline, std::string& message);
  // Writes one whole frame; concurrent writers take turns frame by frame. Once a write has
  // failed every later write fails at once with the same error. ECONNABORTED after a close.
  int Write(std::string_view message);
  // Ends the connection at once: a read or write blocked on another thread returns, then the
  // socket is closed. Safe to call more than once and from any thread.
  void Close();
  // Ends the connection so that everything written reaches the peer: waits for a write in
  // progress, sends the end of stream, discards what the peer still sends until it closes or
  // `drain_limit` passes, then closes.
  void CloseGracefully(std::chrono::milliseconds drain_limit);

 private:
  // Lock order: close_mutex_, then write_mutex_, then read_mutex_. fd_ changes only with all
  // three held, so holding any one of them is enough to use it.
  std::mutex close_mutex_;
  std::mutex write_mutex_;  // held for a whole frame written
  std::mutex read_mutex_;   // held for a whole frame read
  UniqueFd fd_;
  const std::chrono::milliseconds write_stall_limit_;
  FrameReader reader_;   // guarded by read_mutex_
  int read_error_ = 0;   // guarded by read_mutex_
  int write_error_ = 0;  // guarded by write_mutex_
};

}  // namespace quenlow::pipe
