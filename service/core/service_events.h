// Every event record QuenlowS writes, in one table: id, category, type and meaning, a short title,
// what the insertion string names and the facts written after it. QuenlowS writes its records from
// it and quenlow-admin reads them back with it, so a record added here is known to both. The ids
// are fixed; the meanings stand in for the service's message file (QuenlowM.DLL). The first five
// records carry the insertion string "0"; the records added after them (ids from 0x...0006 on,
// each with the category of its number) carry the name, file or address they are about.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/eventlog/event_log.h"

namespace quenlow::service::events {

using eventlog::EventDefinition;
using eventlog::EventType;

// The insertion string every record of the service carries.
inline constexpr std::string_view kInsertion = "0";

// What a record's insertion string names.
enum class Subject : std::uint8_t {
  kNothing,  // the fixed "0"
  kEntry,    // a phonebook entry (a client's choice: anything)
  kAddress,  // the client's address
  kFile,     // a file of the service
  kName,     // an entry's or the shared connection's name
  kDetail,   // what a failing call said
};

// A fact written after the insertion string as " name=value".
struct Fact {
  std::string_view name;
  bool always = true;  // false: only some records of the kind carry it
};

struct ServiceEvent {
  EventDefinition definition;
  std::string_view title;  // a few words for a list of records
  Subject subject = Subject::kNothing;
  std::array<Fact, 3> facts{};  // in the order written; the unused ones have no name

  constexpr std::span<const Fact> WrittenFacts() const {
    return {facts.data(), static_cast<std::size_t>(std::ranges::count_if(
                              facts, [](const Fact& fact) { return !fact.name.empty(); }))};
  }
};

inline constexpr std::array kServiceEvents = {
    // The control channel is open: the service takes requests.
    ServiceEvent{
        .definition = {.id = 0x00020001,
                       .category = 1,
                       .type = EventType::kInformation,
                       .meaning =
                           "制御チャネルを開きました。クライアントからの要求を受け付けます。"},
        .title = "サービスの開始"},

    // Kept for their fixed ids, never written: building the channel's access list could fail
    // this way on Windows, while over TCP every peer is let in and nothing is built.
    ServiceEvent{
        .definition = {.id = 0xC0020002,
                       .category = 2,
                       .type = EventType::kError,
                       .meaning = "制御チャネルのアクセス設定に必要なメモリを確保できませんでした。"
                                  "サービスを再起動してください。"},
        .title = "アクセス設定のメモリ不足"},
    ServiceEvent{.definition = {.id = 0xC0020003,
                                .category = 3,
                                .type = EventType::kError,
                                .meaning = "制御チャネルのアクセス設定を初期化できませんでした。"
                                           "サービスを再起動してください。"},
                 .title = "アクセス設定の初期化の失敗"},

    // The port could not be opened; the service ends with a failure (exit status 1).
    ServiceEvent{
        .definition = {.id = 0xC0020004,
                       .category = 4,
                       .type = EventType::kError,
                       .meaning = "制御チャネルを開けませんでした。ポートが他のプログラムに使われて"
                                  "いないか確認し、サービスを再起動してください。"},
        .title = "制御チャネルを開けない"},

    // The start gate refused an operating-system build newer than the service knows.
    ServiceEvent{
        .definition = {.id = 0xC0020005,
                       .category = 5,
                       .type = EventType::kError,
                       .meaning =
                           "このオペレーティング システムのバージョンには対応していないため、"
                           "サービスを開始しませんでした。"},
        .title = "対応していない OS"},

    // SIGHUP: what can be opened again was (the event-log file), and the settings that can
    // change while the service runs were read again (quenlow.conf's allow lines).
    ServiceEvent{
        .definition = {.id = 0x40020006,
                       .category = 6,
                       .type = EventType::kInformation,
                       .meaning =
                           "SIGHUP を受けて、イベント ログのファイルを開き直し、設定ファイルを"
                           "読み直しました。サービスは動作を続けています。"},
        .title = "設定の読み直し"},

    // An entry's or the shared connection's name holds a character the channel cannot carry (a
    // line break, a TAB: ras::ChannelCanCarryName): it was not sent to the client. Insertion: the
    // name, control characters as U+FFFD.
    ServiceEvent{
        .definition =
            {.id = 0x80020007,
             .category = 7,
             .type = EventType::kWarning,
             .meaning = "名前に改行かタブを含むエントリーまたは共有接続があるため、"
                        "クライアントに渡しませんでした。エントリー名（NetworkManager では接続"
                        "プロファイルの名前）を改行やタブのない名前に変えるか、quenlow-admin share "
                        "set で共有接続を記録し直してください。"},
        .title = "送れない名前",
        .subject = Subject::kName},

    // The phonebook is no regular file (a FIFO, a device, a folder) or larger than a phonebook
    // can be: it was not read and the request got error 621. Insertion: the file.
    ServiceEvent{
        .definition = {.id = 0x80020008,
                       .category = 8,
                       .type = EventType::kWarning,
                       .meaning = "電話帳が通常のファイルでないか、大きすぎるため（1 MiB まで）、"
                                  "読みませんでした。電話帳のパスに通常の電話帳ファイルを置いて"
                                  "ください。"},
        .title = "読まなかった電話帳",
        .subject = Subject::kFile},

    // An exchange ran out of descriptors or memory and was ended without a reply; the service
    // went on with the next client. Insertion: what ran out, as the failing call said it.
    ServiceEvent{
        .definition = {.id = 0x80020009,
                       .category = 9,
                       .type = EventType::kWarning,
                       .meaning =
                           "ファイル記述子かメモリが足りなくなったため、クライアントとのやり取りを "
                           "1 件打ち切りました。サービスは次のクライアントから動作を続けています。"
                           "続くときは、サービスのファイル記述子の上限（LimitNOFILE）とメモリを確認"
                           "してください。"},
        .title = "やり取りの打ち切り",
        .subject = Subject::kDetail},

    // A connection came from an address the channel does not serve (quenlow.conf's allow lines,
    // by default the LAN) and was closed before its grant byte. At most a few such records a
    // minute: a scan must not bury the log; the first record after a quiet spell says in
    // `unrecorded=N` how many refusals before it went unrecorded.
    ServiceEvent{
        .definition = {.id = 0x8002000A,
                       .category = 10,
                       .type = EventType::kWarning,
                       .meaning =
                           "制御チャネルを使えないアドレスからの接続を閉じました。このアドレス"
                           "に使わせるときは、quenlow.conf の allow に加えてから、サービスに"
                           "設定を読み直させてください（systemctl reload quenlow）。"},
        .title = "許可していないアドレス",
        .subject = Subject::kAddress,
        .facts = {{{.name = "unrecorded", .always = false}}}},

    // The service ended on an error it did not expect. Insertion: what the failing call said.
    ServiceEvent{
        .definition = {.id = 0xC002000B,
                       .category = 11,
                       .type = EventType::kError,
                       .meaning = "予期しないエラーのため、サービスを終了しました。サービス"
                                  "を起動し直してください。"},
        .title = "予期しないエラー",
        .subject = Subject::kDetail},

    // quenlow.conf could not be used. At start the service does not start; on SIGHUP it keeps
    // the settings it has. `line=N` where the problem is (0: the file as a whole), `problem=` the
    // sentence QuenlowS says about it.
    ServiceEvent{
        .definition = {.id = 0xC002000C,
                       .category = 12,
                       .type = EventType::kError,
                       .meaning =
                           "設定ファイル quenlow.conf を使えません。起動時はサービスを開始せず、"
                           "読み直しでは前の設定のまま動作を続けます。ファイルを直してから、"
                           "もう一度起動するか読み直させてください。"},
        .title = "使えない設定ファイル",
        .subject = Subject::kFile,
        .facts = {{{.name = "line"}, {.name = "problem"}}}},

    // The audit trail of the requests that change the link: who asked (`peer=`), for which entry
    // (insertion), with which user name (`user=`), and how it ended (`outcome=`). Never a
    // password. A dial leaves two records, one when it is asked for and one when it ends.
    ServiceEvent{.definition = {.id = 0x4002000D,
                                .category = 13,
                                .type = EventType::kInformation,
                                .meaning = "クライアントがエントリーへのダイヤルを要求しました。"},
                 .title = "ダイヤル要求",
                 .subject = Subject::kEntry,
                 .facts = {{{.name = "peer"}, {.name = "user"}}}},
    ServiceEvent{.definition = {.id = 0x4002000E,
                                .category = 14,
                                .type = EventType::kInformation,
                                .meaning = "クライアントが要求したダイヤルが終わりました。"},
                 .title = "ダイヤル終了",
                 .subject = Subject::kEntry,
                 .facts = {{{.name = "peer"}, {.name = "user"}, {.name = "outcome"}}}},
    // The entry is the connected one, empty when there was none.
    ServiceEvent{.definition = {.id = 0x4002000F,
                                .category = 15,
                                .type = EventType::kInformation,
                                .meaning = "クライアントが接続の切断を要求しました。"},
                 .title = "切断要求",
                 .subject = Subject::kEntry,
                 .facts = {{{.name = "peer"}, {.name = "outcome"}}}},
    ServiceEvent{.definition = {.id = 0x40020010,
                                .category = 16,
                                .type = EventType::kInformation,
                                .meaning = "クライアントがダイヤルの中止を要求しました。"},
                 .title = "ダイヤル中止",
                 .subject = Subject::kEntry,
                 .facts = {{{.name = "peer"}, {.name = "outcome"}}}},

    // The phonebook holds passwords and other users may read it. `mode=` its permissions now,
    // `set=` the ones it should have.
    ServiceEvent{
        .definition = {.id = 0x80020011,
                       .category = 17,
                       .type = EventType::kWarning,
                       .meaning =
                           "パスワードを含む電話帳を、ほかのユーザーも読めます。chmod 0640（所有者 "
                           "root、グループ quenlow）で読めるユーザーを限ってください。"},
        .title = "ほかのユーザーも読める電話帳",
        .subject = Subject::kFile,
        .facts = {{{.name = "mode"}, {.name = "set"}}}},

    // The machine hive is there but the service cannot read it (no permission: it was left
    // unreadable for the service's group; or it is damaged), so no entry counts as shared.
    // Recorded once until the hive reads well again; `problem` says what went wrong.
    ServiceEvent{
        .definition = {.id = 0x80020012,
                       .category = 18,
                       .type = EventType::kWarning,
                       .meaning = "マシンのハイブを読めないため、共有する接続はないものとして扱って"
                                  "います。ファイルがグループ quenlow から読めること（root:quenlow "
                                  "0640）と内容を確かめ、quenlow-admin share set で共有接続を記録"
                                  "し直してください。"},
        .title = "読めないマシンのハイブ",
        .subject = Subject::kFile,
        .facts = {{{.name = "problem"}}}},

    // The records of the secure channel: clients closed before their request was read, and the
    // service's identity. Their ids start at 0x...0020, apart from the records above, so that
    // both lists can grow. The refusals share the budget of kPeerRefused (`unrecorded=N`).

    // A peer that is not on loopback sent a plain frame: the channel carries passwords, so off
    // this machine it is served inside TLS only.
    ServiceEvent{
        .definition = {.id = 0x80020020,
                       .category = 32,
                       .type = EventType::kWarning,
                       .meaning = "このコンピューターの外から暗号化されていない要求が届いたため、"
                                  "接続を閉じました。そのクライアントを TLS に対応した版に更新して"
                                  "ください。"},
        .title = "暗号化されていない要求",
        .subject = Subject::kAddress,
        .facts = {{{.name = "unrecorded", .always = false}}}},

    // A TLS handshake did not end within the request's limit, or broke off (garbage, a cut
    // connection, a protocol version the service does not speak).
    ServiceEvent{
        .definition = {.id = 0x80020021,
                       .category = 33,
                       .type = EventType::kWarning,
                       .meaning =
                           "TLS のハンドシェイクが制限時間内に終わらないか途中で失敗したため、"
                           "接続を閉じました。続くときは、そのアドレスのクライアントとネット"
                           "ワークを確認してください。"},
        .title = "TLS ハンドシェイクの失敗",
        .subject = Subject::kAddress,
        .facts = {{{.name = "unrecorded", .always = false}}}},

    // `clients = approved`, and the client's certificate is not approved (or it presented none).
    // `fingerprint=` when the certificate is known.
    ServiceEvent{
        .definition = {.id = 0x80020022,
                       .category = 34,
                       .type = EventType::kWarning,
                       .meaning =
                           "承認されていないクライアントからの接続を断りました。承認するときは、"
                           "quenlow-admin clients で指紋を確かめてから quenlow-admin clients "
                           "approve を実行してください。"},
        .title = "承認していないクライアント",
        .subject = Subject::kAddress,
        .facts = {{{.name = "fingerprint", .always = false},
                   {.name = "unrecorded", .always = false}}}},

    // The service's key pair or certificate could not be made or read: it does not start, as it
    // could not protect the channel. Insertion: the file.
    ServiceEvent{.definition =
                     {.id = 0xC0020023,
                      .category = 35,
                      .type = EventType::kError,
                      .meaning =
                          "サービスの鍵ファイルまたは証明書ファイルを作成も読み取りもできないため、"
                          "サービスを開始しませんでした。状態フォルダー（/var/lib/quenlow）の所有者"
                          "と権限を確認してください。壊れているときは、両方のファイルを移動してから"
                          "起動すると新しい鍵が作られます（クライアントは指紋を確認し直す必要が"
                          "あります）。"},
                 .title = "サービスの鍵を使えない",
                 .subject = Subject::kFile},

    // At start the service's certificate was missing and was made again from its key. Made by
    // this version, it is the certificate that was lost (everything in it follows from the key),
    // so the fingerprint clients pinned still holds; one an earlier version made cannot be made
    // again.
    ServiceEvent{
        .definition = {.id = 0x80020024,
                       .category = 36,
                       .type = EventType::kWarning,
                       .meaning =
                           "証明書ファイルがなかったため、サービスの鍵から作り直しました。この版の "
                           "QuenlowS が作った証明書なら指紋は元のままです。それより前の版が作った"
                           "証明書だったときは指紋が変わり、指紋を記録したクライアントは接続を断り"
                           "ます。quenlow-admin fingerprint で表示される指紋を、クライアントが記録"
                           "している指紋と比べてください。"},
        .title = "証明書の作り直し",
        .subject = Subject::kFile,
        .facts = {{{.name = "fingerprint"}}}},
};

// Where `id` is in the table; kServiceEvents.size() for an id the service never writes. An index,
// not a pointer: compilers with sanitizers take no pointer comparison for a constant.
constexpr std::size_t ServiceEventIndex(std::uint32_t id) {
  for (std::size_t i = 0; i < kServiceEvents.size(); ++i) {
    if (kServiceEvents[i].definition.id == id) return i;
  }
  return kServiceEvents.size();
}

// The table's row of `id`; nothing for an id the service never writes.
inline const ServiceEvent* FindServiceEvent(std::uint32_t id) {
  const std::size_t index = ServiceEventIndex(id);
  return index < kServiceEvents.size() ? &kServiceEvents[index] : nullptr;
}

namespace detail {

// The definition of `id` in the table; an id that is not there does not compile.
consteval const EventDefinition& Defined(std::uint32_t id) {
  const std::size_t index = ServiceEventIndex(id);
  if (index == kServiceEvents.size()) throw "an event id the table does not hold";
  return kServiceEvents[index].definition;
}

consteval bool EachIdOnceWithTheCategoryOfItsNumber() {
  for (std::size_t i = 0; i < kServiceEvents.size(); ++i) {
    const EventDefinition& event = kServiceEvents[i].definition;
    if (event.category != (event.id & 0xFFFFU)) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kServiceEvents[j].definition.id == event.id) return false;
    }
  }
  return true;
}
static_assert(EachIdOnceWithTheCategoryOfItsNumber());

}  // namespace detail

// The names QuenlowS writes its records by.
inline constexpr const EventDefinition& kChannelReady = detail::Defined(0x00020001);
inline constexpr const EventDefinition& kAccessListNoMemory = detail::Defined(0xC0020002);
inline constexpr const EventDefinition& kAccessListNotInitialised = detail::Defined(0xC0020003);
inline constexpr const EventDefinition& kPipeNotCreated = detail::Defined(0xC0020004);
inline constexpr const EventDefinition& kBuildTooNew = detail::Defined(0xC0020005);
inline constexpr const EventDefinition& kReloaded = detail::Defined(0x40020006);
inline constexpr const EventDefinition& kNameNotSent = detail::Defined(0x80020007);
inline constexpr const EventDefinition& kPhonebookRefused = detail::Defined(0x80020008);
inline constexpr const EventDefinition& kExchangeAbandoned = detail::Defined(0x80020009);
inline constexpr const EventDefinition& kPeerRefused = detail::Defined(0x8002000A);
inline constexpr const EventDefinition& kUnexpectedError = detail::Defined(0xC002000B);
inline constexpr const EventDefinition& kConfigRejected = detail::Defined(0xC002000C);
inline constexpr const EventDefinition& kDialRequested = detail::Defined(0x4002000D);
inline constexpr const EventDefinition& kDialEnded = detail::Defined(0x4002000E);
inline constexpr const EventDefinition& kHangUpRequested = detail::Defined(0x4002000F);
inline constexpr const EventDefinition& kAbortRequested = detail::Defined(0x40020010);
inline constexpr const EventDefinition& kPhonebookReadableByOthers = detail::Defined(0x80020011);
inline constexpr const EventDefinition& kMachineHiveUnreadable = detail::Defined(0x80020012);
inline constexpr const EventDefinition& kPlainChannelRefused = detail::Defined(0x80020020);
inline constexpr const EventDefinition& kHandshakeFailed = detail::Defined(0x80020021);
inline constexpr const EventDefinition& kClientNotApproved = detail::Defined(0x80020022);
inline constexpr const EventDefinition& kIdentityUnavailable = detail::Defined(0xC0020023);
inline constexpr const EventDefinition& kCertificateRemade = detail::Defined(0x80020024);

}  // namespace quenlow::service::events
