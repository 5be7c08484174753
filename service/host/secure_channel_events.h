// The records of the secure channel: clients closed before their request was read. Their ids
// start at 0x...0020, apart from the service's other records, so that both lists can grow. Each
// carries the client's address as its insertion string.
#pragma once

#include "platform/eventlog/event_log.h"

namespace quenlow::service::events {

// A peer that is not on loopback sent a plain frame: the channel carries passwords, so off this
// machine it is served inside TLS only.
inline constexpr eventlog::EventDefinition kPlainChannelRefused{
    .id = 0x80020020,
    .category = 32,
    .type = eventlog::EventType::kWarning,
    .meaning =
        "このコンピューターの外から暗号化されていない要求が届いたため、接続を閉じました。"
        "そのクライアントを TLS に対応した版に更新してください。"};

// A TLS handshake did not end within the request's limit, or broke off (garbage, a cut
// connection, a protocol version the service does not speak).
inline constexpr eventlog::EventDefinition kHandshakeFailed{
    .id = 0x80020021,
    .category = 33,
    .type = eventlog::EventType::kWarning,
    .meaning =
        "TLS のハンドシェイクが制限時間内に終わらないか途中で失敗したため、接続を閉じ"
        "ました。続くときは、そのアドレスのクライアントとネットワークを確認してください。"};

// `clients = approved`, and the client's certificate is not approved (or it presented none).
// The insertion adds `fingerprint=` when the certificate is known.
inline constexpr eventlog::EventDefinition kClientNotApproved{
    .id = 0x80020022,
    .category = 34,
    .type = eventlog::EventType::kWarning,
    .meaning =
        "承認されていないクライアントからの接続を断りました。承認するときは、"
        "quenlow-admin clients で指紋を確かめてから quenlow-admin clients approve を実行"
        "してください。"};

// The service's key pair or certificate could not be made or read: it does not start, as it
// could not protect the channel. Insertion: the file.
inline constexpr eventlog::EventDefinition kIdentityUnavailable{
    .id = 0xC0020023,
    .category = 35,
    .type = eventlog::EventType::kError,
    .meaning =
        "サービスの鍵ファイルまたは証明書ファイルを作成も読み取りもできないため、サービス"
        "を開始しませんでした。状態フォルダー（/var/lib/quenlow）の所有者と権限を確認して"
        "ください。壊れているときは、両方のファイルを移動してから起動すると新しい鍵が"
        "作られます（クライアントは指紋を確認し直す必要があります）。"};

}  // namespace quenlow::service::events
