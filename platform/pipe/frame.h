// The frame every message travels in after the grant: a 4-byte unsigned length in network byte
// order, then that many bytes.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pipe/byte_stream.h"
#include "platform/pipe/socket_io.h"

namespace quenlow::pipe {

inline constexpr std::size_t kFrameHeaderSize = 4;
using FrameHeader = std::array<char, kFrameHeaderSize>;

FrameHeader EncodeFrameHeader(std::uint32_t length);
std::uint32_t DecodeFrameHeader(const FrameHeader& header);

// Writes `message` as one frame. EMSGSIZE when it does not fit a frame, else as SendAll.
int WriteFrame(ByteStream& stream, std::string_view message, std::chrono::milliseconds stall_limit);
int WriteFrame(int fd, std::string_view message, std::chrono::milliseconds stall_limit);

}  // namespace quenlow::pipe
