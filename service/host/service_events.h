// Every event record QuenlowS writes: id, category, type and meaning, one definition each. The
// ids are fixed; the meanings stand in for the service's message file (QuenlowM.DLL).
#pragma once

#include <string_view>

#include "platform/eventlog/event_log.h"

namespace quenlow::service::events {

using eventlog::EventDefinition;
using eventlog::EventType;

// The insertion string every record of the service carries.
inline constexpr std::string_view kInsertion = "0";

// The control channel is open: the service takes requests.
inline constexpr EventDefinition kChannelReady{
    .id = 0x00020001,
    .category = 1,
    .type = EventType::kInformation,
    .meaning = "制御チャネルを開きました。クライアントからの要求を受け付けます。"};

// Kept in the catalogue for their fixed ids, never written: building the channel's access list
// could fail this way on Windows, while over TCP every peer is let in and nothing is built.
inline constexpr EventDefinition kAccessListNoMemory{
    .id = 0xC0020002,
    .category = 2,
    .type = EventType::kError,
    .meaning =
        "制御チャネルのアクセス設定に必要なメモリを確保できませんでした。サービスを再起動"
        "してください。"};
inline constexpr EventDefinition kAccessListNotInitialised{
    .id = 0xC0020003,
    .category = 3,
    .type = EventType::kError,
    .meaning =
        "制御チャネルのアクセス設定を初期化できませんでした。サービスを再起動してください。"};

// The port could not be opened; the service keeps running without a channel.
inline constexpr EventDefinition kPipeNotCreated{
    .id = 0xC0020004,
    .category = 4,
    .type = EventType::kError,
    .meaning =
        "制御チャネルを開けませんでした。ポートが他のプログラムに使われていないか確認し、"
        "サービスを再起動してください。"};

// The start gate refused an operating-system build newer than the service knows.
inline constexpr EventDefinition kBuildTooNew{
    .id = 0xC0020005,
    .category = 5,
    .type = EventType::kError,
    .meaning =
        "このオペレーティング システムのバージョンには対応していないため、サービスを開始"
        "しませんでした。"};

}  // namespace quenlow::service::events
