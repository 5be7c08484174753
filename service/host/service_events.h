// Every event record QuenlowS writes: id, category, type and meaning, one definition each. The
// ids are fixed; the meanings stand in for the service's message file (QuenlowM.DLL). The first
// five records carry the insertion string "0"; the records added after them (ids from
// 0x...0006 on, each with the category of its number) carry the name or file they are about.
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

// The port could not be opened; the service ends with a failure (exit status 1).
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

// SIGHUP: what can be opened again was (the event-log file), and the settings that can change
// while the service runs were read again (quenlow.conf's allow lines); the service serves on.
inline constexpr EventDefinition kReloaded{
    .id = 0x40020006,
    .category = 6,
    .type = EventType::kInformation,
    .meaning =
        "SIGHUP を受けて、イベント ログのファイルを開き直し、設定ファイルを読み直しました。"
        "サービスは動作を続けています。"};

// An entry's or the shared connection's name holds a control character (a line break, a TAB):
// it was not sent to the client. Insertion: the name, control characters shown as U+FFFD.
inline constexpr EventDefinition kNameNotSent{
    .id = 0x80020007,
    .category = 7,
    .type = EventType::kWarning,
    .meaning =
        "名前に改行などの制御文字を含むエントリーまたは共有接続があるため、クライアントに"
        "渡しませんでした。エントリー名（NetworkManager では接続プロファイルの名前）を制御文字の"
        "ない名前に変えるか、"
        "quenlow-admin share set で共有接続を記録し直してください。"};

// The phonebook is no regular file (a FIFO, a device, a folder) or larger than a phonebook can
// be: it was not read and the request got error 621. Insertion: the file.
inline constexpr EventDefinition kPhonebookRefused{
    .id = 0x80020008,
    .category = 8,
    .type = EventType::kWarning,
    .meaning =
        "電話帳が通常のファイルでないか、大きすぎるため（1 MiB まで）、読みませんでした。"
        "電話帳のパスに通常の電話帳ファイルを置いてください。"};

// An exchange ran out of descriptors or memory and was ended without a reply; the service went
// on with the next client. Insertion: what ran out, as the failing call said it.
inline constexpr EventDefinition kExchangeAbandoned{
    .id = 0x80020009,
    .category = 9,
    .type = EventType::kWarning,
    .meaning =
        "ファイル記述子かメモリが足りなくなったため、クライアントとのやり取りを 1 件打ち切り"
        "ました。サービスは次のクライアントから動作を続けています。続くときは、サービスの"
        "ファイル記述子の上限（LimitNOFILE）とメモリを確認してください。"};

// A connection came from an address the channel does not serve (quenlow.conf's allow lines, by
// default the LAN) and was closed before its grant byte. Insertion: the address. At most a few
// such records a minute: a scan must not bury the log; the first record after a quiet spell says
// in `unrecorded=N` how many refusals before it went unrecorded.
inline constexpr EventDefinition kPeerRefused{
    .id = 0x8002000A,
    .category = 10,
    .type = EventType::kWarning,
    .meaning =
        "制御チャネルを使えないアドレスからの接続を閉じました。このアドレスに使わせるときは、"
        "quenlow.conf の allow に加えてから、サービスに設定を読み直させてください（systemctl "
        "reload quenlow）。"};

// The service ended on an error it did not expect. Insertion: what the failing call said.
inline constexpr EventDefinition kUnexpectedError{
    .id = 0xC002000B,
    .category = 11,
    .type = EventType::kError,
    .meaning = "予期しないエラーのため、サービスを終了しました。サービスを起動し直してください。"};

// quenlow.conf could not be used. At start the service does not start; on SIGHUP it keeps the
// settings it has. Insertion: the file; `line=N` where the problem is (0: the file as a whole),
// `problem=` the sentence QuenlowS says about it.
inline constexpr EventDefinition kConfigRejected{
    .id = 0xC002000C,
    .category = 12,
    .type = EventType::kError,
    .meaning =
        "設定ファイル quenlow.conf を使えません。起動時はサービスを開始せず、読み直しでは前の"
        "設定のまま動作を続けます。ファイルを直してから、もう一度起動するか読み直させてください。"};

// The audit trail of the requests that change the link: who asked (`peer=`), for which entry
// (insertion), with which user name (`user=`), and how it ended (`outcome=`). Never a password.
// A dial leaves two records, one when it is asked for and one when it ends.
inline constexpr EventDefinition kDialRequested{
    .id = 0x4002000D,
    .category = 13,
    .type = EventType::kInformation,
    .meaning = "クライアントがエントリーへのダイヤルを要求しました。"};
inline constexpr EventDefinition kDialEnded{
    .id = 0x4002000E,
    .category = 14,
    .type = EventType::kInformation,
    .meaning = "クライアントが要求したダイヤルが終わりました。"};
inline constexpr EventDefinition kHangUpRequested{
    .id = 0x4002000F,
    .category = 15,
    .type = EventType::kInformation,
    .meaning = "クライアントが接続の切断を要求しました。"};
inline constexpr EventDefinition kAbortRequested{
    .id = 0x40020010,
    .category = 16,
    .type = EventType::kInformation,
    .meaning = "クライアントがダイヤルの中止を要求しました。"};

// The phonebook holds passwords and other users may read it. Insertion: the file; `mode=` its
// permissions now, `set=` the ones it should have.
inline constexpr EventDefinition kPhonebookReadableByOthers{
    .id = 0x80020011,
    .category = 17,
    .type = EventType::kWarning,
    .meaning =
        "パスワードを含む電話帳を、ほかのユーザーも読めます。chmod 0640（所有者 root、グループ "
        "quenlow）で読めるユーザーを限ってください。"};

// The records of the secure channel: clients closed before their request was read, and the
// service's identity. Their ids start at 0x...0020, apart from the records above, so that both
// lists can grow. The refusals carry the client's address as their insertion string.

// A peer that is not on loopback sent a plain frame: the channel carries passwords, so off this
// machine it is served inside TLS only.
inline constexpr EventDefinition kPlainChannelRefused{
    .id = 0x80020020,
    .category = 32,
    .type = EventType::kWarning,
    .meaning =
        "このコンピューターの外から暗号化されていない要求が届いたため、接続を閉じました。"
        "そのクライアントを TLS に対応した版に更新してください。"};

// A TLS handshake did not end within the request's limit, or broke off (garbage, a cut
// connection, a protocol version the service does not speak).
inline constexpr EventDefinition kHandshakeFailed{
    .id = 0x80020021,
    .category = 33,
    .type = EventType::kWarning,
    .meaning =
        "TLS のハンドシェイクが制限時間内に終わらないか途中で失敗したため、接続を閉じ"
        "ました。続くときは、そのアドレスのクライアントとネットワークを確認してください。"};

// `clients = approved`, and the client's certificate is not approved (or it presented none).
// The insertion adds `fingerprint=` when the certificate is known.
inline constexpr EventDefinition kClientNotApproved{
    .id = 0x80020022,
    .category = 34,
    .type = EventType::kWarning,
    .meaning =
        "承認されていないクライアントからの接続を断りました。承認するときは、"
        "quenlow-admin clients で指紋を確かめてから quenlow-admin clients approve を実行"
        "してください。"};

// The service's key pair or certificate could not be made or read: it does not start, as it
// could not protect the channel. Insertion: the file.
inline constexpr EventDefinition kIdentityUnavailable{
    .id = 0xC0020023,
    .category = 35,
    .type = EventType::kError,
    .meaning =
        "サービスの鍵ファイルまたは証明書ファイルを作成も読み取りもできないため、サービス"
        "を開始しませんでした。状態フォルダー（/var/lib/quenlow）の所有者と権限を確認して"
        "ください。壊れているときは、両方のファイルを移動してから起動すると新しい鍵が"
        "作られます（クライアントは指紋を確認し直す必要があります）。"};

// At start the service's certificate was missing and was made again from its key. Made by this
// version, it is the certificate that was lost (everything in it follows from the key), so the
// fingerprint clients pinned still holds; one an earlier version made cannot be made again.
// Insertion: the certificate file; `fingerprint=`.
inline constexpr EventDefinition kCertificateRemade{
    .id = 0x80020024,
    .category = 36,
    .type = EventType::kWarning,
    .meaning =
        "証明書ファイルがなかったため、サービスの鍵から作り直しました。この版の QuenlowS が作った"
        "証明書なら指紋は元のままです。それより前の版が作った証明書だったときは指紋が変わり、"
        "指紋を記録したクライアントは接続を断ります。quenlow-admin fingerprint で表示される指紋"
        "を、クライアントが記録している指紋と比べてください。"};

}  // namespace quenlow::service::events
