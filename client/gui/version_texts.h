// The texts of the client's version resource, each beside its readable form (a test proves the
// CP932 bytes are the conversion of the readable text).
#pragma once

#include <string_view>

namespace quenlow::gui {

struct VersionText {
  std::string_view readable;  // UTF-8
  std::string_view cp932;     // what the resource holds
};

inline constexpr VersionText kVersionProductName{
    "Quenlow クライアント",
    "\x51\x75\x65\x6e\x6c\x6f\x77\x20\x83\x4e\x83\x89\x83\x43\x83\x41\x83\x93\x83\x67"};
inline constexpr VersionText kVersionLegalCopyright{
    "(C) Orrindale Software",
    "\x28\x43\x29\x20\x4f\x72\x72\x69\x6e\x64\x61\x6c\x65\x20\x53\x6f\x66\x74\x77\x61\x72\x65"};
inline constexpr VersionText kVersionComments{
    "ゲートウェイのダイヤルアップ接続を手元から接続・切断します",
    "\x83\x51\x81\x5b\x83\x67\x83\x45\x83\x46\x83\x43\x82\xcc\x83\x5f\x83\x43\x83\x84\x83\x8b\x83"
    "\x41\x83\x62\x83\x76\x90\xda\x91\xb1\x82\xf0\x8e\xe8\x8c\xb3\x82\xa9\x82\xe7\x90\xda\x91\xb1"
    "\x81\x45\x90\xd8\x92\x66\x82\xb5\x82\xdc\x82\xb7"};

}  // namespace quenlow::gui
