/*
 * Holds the fixed table of error texts and the lookups over it. RasErrorText scans the table and
 * copies out the matching text, and RasErrorTextWithin adds a size check to that result.
 * RasErrorTextCodes walks the same rows, so a row added to the table reaches all three functions.
 * The table is constant, so calls need no particular order.
 */
#include "platform/ras/ras_error_texts.h"

#include <string_view>

#include "platform/ras/ras_api.h"

namespace quenlow::ras {
namespace {

// The view points at a string literal, which lasts as long as the program, so a row owns nothing.
struct ErrorTextRow {
  std::uint32_t code;
  std::u16string_view text;
};

// Keep one row per code: the search stops at the first match, so a second row's text would not be
// found, though its code would be listed twice. Adjacent literals join with nothing between them.
constexpr ErrorTextRow kErrorTexts[] = {
    {kErrorInvalidHandle,
     u"回線のハンドルが無効です。回線は既に切断されています。必要ならもう一度ダイヤルしてください"
     u"。"},
    {kErrorPortAlreadyOpen,
     u"通信ポートは既に開かれています。このエントリーの回線はダイヤル中か、既につながっています。"
     u"状態を確認するか、切断してからダイヤルしてください。"},
    {kErrorBufferTooSmall,
     u"電話帳のエントリーまたは使用中の回線が多すぎるため、一覧を取得できませんでした。"
     u"不要なエントリーを削除するか、使っていない回線を切断してください。"},
    {kErrorDeviceDoesNotExist,
     u"ダイヤルに使う通信デバイスが見つかりません。モデムが取り付けられ、正しく設定されているか"
     u"確認してください。"},
    {kErrorCannotOpenPhonebook,
     u"電話帳ファイルを開けませんでした。サーバーの管理者にファイルの場所とアクセス権の確認を"
     u"依頼してください。"},
    {kErrorCannotLoadPhonebook,
     u"電話帳ファイルの内容が正しくないため、読み込めませんでした。サーバーの管理者に電話帳の"
     u"修正を依頼してください。"},
    {kErrorCannotFindPhonebookEntry,
     u"指定された電話帳エントリーが見つかりません。エントリーの一覧を読み直して選び直して"
     u"ください。"},
    {kErrorPortDisconnected,
     u"通信ポートが切断されたため、回線が切れました。もう一度ダイヤルしてください。"},
    {kErrorRemoteDisconnection,
     u"リモート コンピューターが回線を切断しました。しばらく待ってから、もう一度ダイヤルして"
     u"ください。"},
    {kErrorHardwareFailure,
     u"通信デバイスのハードウェア障害のため、回線が切断されました。デバイスを確認してから、"
     u"もう一度ダイヤルしてください。"},
    {kErrorUserDisconnection, u"ユーザーの操作によって回線が切断されました。"},
    {kErrorPortNotAvailable,
     u"通信ポートは既に使用中か、ダイヤル用に構成されていません。しばらく待ってから、もう一度"
     u"ダイヤルしてください。"},
    {kErrorNoResponses,
     u"リモート コンピューターから時間内に応答がありませんでした。もう一度ダイヤルしてください。"},
    {kErrorFromDevice,
     u"通信デバイスがエラーを報告しました。デバイスの状態と設定を確認してから、もう一度ダイヤル"
     u"してください。"},
    {kErrorLineBusy, u"回線が話し中です。しばらく待ってから、もう一度ダイヤルしてください。"},
    {kErrorNoAnswer,
     u"リモート コンピューターが応答しませんでした。しばらく待ってから、もう一度ダイヤルして"
     u"ください。"},
    {kErrorNoCarrier,
     u"キャリアを検出できませんでした。回線の状態を確認してから、もう一度ダイヤルしてください。"},
    {kErrorNoDialtone,
     u"ダイヤル トーンを検出できませんでした。電話線がモデムに正しく差し込まれているか確認して"
     u"ください。"},
    {kErrorAuthenticationFailure,
     u"ユーザー名またはパスワードが正しくないため、リモート アクセス サーバーに拒否されました。"
     u"ユーザー名とパスワードを確認してください。"},
    {kErrorRasManagerUnavailable,
     u"リモート アクセス マネージャー (NetworkManager) と通信できません。"
     u"サーバーの管理者に NetworkManager が動作しているか確認を依頼してください。"},
    {kErrorPppNoProtocolsConfigured,
     u"リモート コンピューターと共通のネットワーク プロトコルがないため、回線をつなげません"
     u"でした。サーバーの管理者に設定の確認を依頼してください。"},
};

}  // namespace

std::optional<std::u16string> RasErrorText(std::uint32_t code) {
  for (const ErrorTextRow& row : kErrorTexts) {
    if (row.code == code) return std::u16string(row.text);
  }
  return std::nullopt;
}

std::vector<std::uint32_t> RasErrorTextCodes() {
  std::vector<std::uint32_t> codes;
  for (const ErrorTextRow& row : kErrorTexts) codes.push_back(row.code);
  return codes;
}

std::optional<std::u16string> RasErrorTextWithin(std::uint32_t code, std::size_t capacity_chars) {
  std::optional<std::u16string> text = RasErrorText(code);
  // A text that does not fit is dropped whole, not cut. A text of 40 UTF-16 units needs a capacity
  // of 41. Adding 1 to the size, rather than taking 1 from the capacity, keeps a capacity of 0
  // from wrapping round to a huge number.
  if (!text || text->size() + 1 > capacity_chars) return std::nullopt;
  return text;
}

}  // namespace quenlow::ras
