/*
 * Turns an Error into one Japanese sentence and, separately, into a class of advice. DescribeError
 * quotes the file and subject through ShownName, sends hive damage to HiveProblem for the clause
 * in its brackets, and words other codes in its own switch, with Reason adding the system's text
 * where a call failed. AdviceFor looks at the code alone, so a new code has to be considered in
 * both switches. Neither keeps state between calls, and both end in a default that takes codes
 * without a case.
 */
#include "common/error_text.h"

#include <cstring>
#include <system_error>

#include "common/text.h"

namespace quenlow {
namespace {

// The hive problems: what is wrong on the line named.
std::string HiveProblem(const Error& error) {
  // The result is a clause without a full stop, because DescribeError closes the bracket and the
  // sentence around it. The subject is cleaned first since three of the cases quote a piece of the
  // damaged file.
  const std::string subject = ShownName(error.subject);
  switch (error.code) {
    case ErrorCode::kHiveHeaderMissing:
      return "1 行目が「Windows Registry Editor Version 5.00」ではありません";
    case ErrorCode::kHiveUnreadableLine:
      return "キーの行でも値の行でもありません";
    case ErrorCode::kHiveCarriageReturn:
      return "行の途中に CR（復帰文字）があります";
    case ErrorCode::kHiveNulCharacter:
      return "NUL 文字があります";
    case ErrorCode::kHiveInvalidUtf8:
      return "UTF-8 として読めないバイトがあります";
    case ErrorCode::kHiveKeyNotClosed:
      return "キーの行が「]」で終わっていません";
    case ErrorCode::kHiveKeyDeletion:
      return "キーの削除（[-...]）はこのファイルには書けません";
    case ErrorCode::kHiveForeignRoot:
      return "ルート キー「" + subject + "」はこのファイルのものではありません";
    case ErrorCode::kHiveKeyTooDeep:
      // The 512 is plain text here and again under kInvalidKeyPath; neither follows a constant, so
      // both must be edited if the depth limit changes.
      return "キーの階層が深すぎます（512 まで）";
    case ErrorCode::kHiveEmptyKeyName:
      return "キーのパスに空の名前があります";
    case ErrorCode::kHiveValueOutsideKey:
      return "値の行より前にキーの行がありません";
    case ErrorCode::kHiveMissingEquals:
      return "値の名前の後に「=」がありません";
    case ErrorCode::kHiveBadEscape:
      // The backslash is supplied here, so the subject should hold only what followed it: a
      // subject of n is shown as \n.
      return "文字列に使えないエスケープ「\\" + subject +
             "」があります（使えるのは \\\\ と \\\" だけです）";
    case ErrorCode::kHiveStringNotClosed:
      return "文字列が「\"」で閉じられていません";
    case ErrorCode::kHiveTextAfterString:
      return "文字列の後に余分な文字があります";
    case ErrorCode::kHiveBadDword:
      return "dword の値が 1～8 桁の 16 進数ではありません";
    case ErrorCode::kHiveBadHexType:
      return "hex(N): の N が 1～8 桁の 16 進数ではありません";
    case ErrorCode::kHiveValueDeletion:
      return "値の削除（=-）はこのファイルには書けません";
    case ErrorCode::kHiveUnknownValueType:
      return "値の種類（\"文字列\"、dword:、hex:、hex(N):）を読み取れません";
    case ErrorCode::kHiveHexContinuationAtEnd:
      return "16 進数の並びが「\\」の後で終わっています";
    case ErrorCode::kHiveBadHexByte:
      return subject.empty() ? "2 桁の 16 進数でないバイトがあります"
                             : "16 進数のバイト「" + subject + "」が 2 桁の 16 進数ではありません";
    default:
      // Every code in the IsHiveDamage range has a case today; this catches one added to the range
      // without its own wording.
      return "解釈できません";
  }
}

// "（理由）" after a sentence when a system call failed.
std::string Reason(const Error& error) {
  // Zero means that no system call failed. Returning nothing lets callers append the reason
  // unconditionally, without printing a text for errno 0.
  if (error.system_error == 0) return {};
  return "（" + SystemErrorText(error.system_error) + "）";
}

}  // namespace

std::string ShownName(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string shown;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t code = 0;
    if (!text::DecodeUtf8(text, pos, code)) {
      // One replacement per undecodable byte, then a retry at the next byte, so a single bad byte
      // does not swallow the valid text after it. On success nothing here moves pos: the loop
      // relies on DecodeUtf8 to step past the character.
      shown.append(kReplacement);
      ++pos;
      continue;
    }
    // Covers the C0 controls, DEL (0x7F) and the C1 controls up to 0x9F; 0xA0 is the first code
    // above them that is kept. Tabs and line breaks are replaced too, so "a\nb" stays on one line
    // with U+FFFD in the middle.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
      shown.append(kReplacement);
    } else {
      text::AppendUtf8(shown, code);
    }
  }
  return shown;
}

std::string SystemErrorText(int errno_value) {
  // The generic category is the one whose values are POSIX errno numbers, and it returns an owned
  // string that the caller may keep.
  return std::generic_category().message(errno_value);
}

std::string DescribeError(const Error& error) {
  // Both strings carry their quotation marks even when the field is empty, so a branch that must
  // cope with a missing field tests error.file or error.subject, never these.
  const std::string file = "「" + ShownName(error.file) + "」";
  const std::string subject = "「" + ShownName(error.subject) + "」";
  // Registry errors may come without a file. The prefix then vanishes and the sentence starts at
  // the key or value: 「A」 is reported as キー「A」がありません, with ファイル「x」の in front only when the file is
  // known.
  const std::string in_file = error.file.empty() ? std::string() : "ファイル" + file + "の";
  if (IsHiveDamage(error.code)) {
    return "ファイル" + file + "の " + std::to_string(error.line) + " 行目に誤りがあります（" +
           HiveProblem(error) + "）。";
  }
  switch (error.code) {
    case ErrorCode::kNone:
      return {};
    case ErrorCode::kFileOpen:
      return "ファイル" + file + "を開けません" + Reason(error) + "。";
    case ErrorCode::kFileCreate:
      return "ファイル" + file + "を作れません" + Reason(error) + "。";
    case ErrorCode::kFileRead:
      return "ファイル" + file + "を読めません" + Reason(error) + "。";
    case ErrorCode::kFileWrite:
      return "ファイル" + file + "に書き込めません" + Reason(error) + "。";
    case ErrorCode::kFileReplace:
      return "ファイル" + file + "を新しい内容に置き換えられません" + Reason(error) + "。";
    case ErrorCode::kFileLock:
      return "ファイル" + file + "をロックできません" + Reason(error) + "。";
    case ErrorCode::kFileLockTimeout:
      return "ほかのプログラムがファイル" + file + "をロックしたまま、待っても解放しません。";
    case ErrorCode::kFolderCreate:
      return "フォルダー" + file + "を作れません" + Reason(error) + "。";
    case ErrorCode::kFileNotRegular:
      return file + "は通常のファイルではありません。";
    case ErrorCode::kFileTooLarge:
      return "ファイル" + file + "は大きすぎます。";
    case ErrorCode::kFileDamaged:
      // Line numbers count from 1, so 0 says that no line is known and the sentence leaves it out.
      return error.line == 0 ? "ファイル" + file + "を解釈できません。"
                             : "ファイル" + file + "の " + std::to_string(error.line) +
                                   " 行目を解釈できません。";
    case ErrorCode::kHomeUnknown:
      return "ホーム "
             "フォルダーが分からないため、ユーザーごとのファイルの置き場所を決められません。";
    case ErrorCode::kKeyNotFound:
      return in_file + "キー" + subject + "がありません。";
    case ErrorCode::kValueNotFound:
      return in_file + "値" + subject + "がありません。";
    case ErrorCode::kValueNotString:
      return in_file + "値" + subject + "は文字列ではありません。";
    case ErrorCode::kValueNotInteger:
      return in_file + "値" + subject + "は 32 ビット整数 (dword) ではありません。";
    case ErrorCode::kValueNotBinary:
      return in_file + "値" + subject + "はバイナリではありません。";
    case ErrorCode::kInvalidKeyPath:
      return "キーのパス" + subject +
             "は使えません（空の名前、改行、NUL 文字、UTF-8 でないバイトのいずれかを含むか、"
             "512 階層を超えています）。";
    case ErrorCode::kInvalidName:
      return "名前" + subject +
             "には改行、NUL 文字、または UTF-8 でないバイトが含まれているため、"
             "保存できません。";
    case ErrorCode::kInvalidString:
      return "値" + subject +
             "の文字列には改行、NUL 文字、または UTF-8 でないバイトが含まれて"
             "いるため、保存できません。";
    case ErrorCode::kRootKeyNotDeletable:
      return "ルート キー" + subject + "は削除できません。";
    case ErrorCode::kKeyFileNotOwn:
      return "鍵ファイル" + file +
             "（またはそのフォルダー）は通常のファイルでないか、別のユーザーのものです。";
    case ErrorCode::kKeyFileDamaged:
      return "鍵ファイル" + file + "は壊れています（長さが正しくありません）。";
    case ErrorCode::kCryptoUnavailable:
      return "暗号ライブラリ libsodium を初期化できません。";
    case ErrorCode::kDialConnectionLost:
      return "ダイヤルの途中でサーバーとの通信が切れました" + Reason(error) + "。";
    case ErrorCode::kDialTooManyMessages:
      // The subject is a limit in digits and goes into the sentence without quotation marks,
      // unlike the names elsewhere.
      return "サーバーがダイヤルの経過を " + ShownName(error.subject) +
             " 件を超えて送ってきたため、やり取りを打ち切りました（本当のダイヤルでこれほど"
             "多くはありません）。";
    case ErrorCode::kDialServerSilent:
      return "サーバーから " + ShownName(error.subject) +
             " 秒間ダイヤルの経過が届かないため、やり取りを打ち切りました。";
    case ErrorCode::kInvalidPort:
      return "環境変数 QUENLOW_PORT の値" + subject + "はポート番号（1～65535）ではありません。";
    case ErrorCode::kIdentityDamaged:
      return "鍵ファイルまたは証明書ファイル" + file +
             "は壊れています（読み取れないか、鍵と証明書が対になっていません）。";
    case ErrorCode::kIdentityNotPrivate:
      return "鍵ファイル" + file +
             "は通常のファイルでないか、別のユーザーのものか、ほかのユーザーも読めます。";
    case ErrorCode::kIdentityEncrypted:
      return "鍵ファイル" + file +
             "はパスフレーズで保護されています。サービスとクライアントはパスフレーズを尋ねない"
             "ため、この鍵は使えません。";
    case ErrorCode::kCryptoFailed:
      return "暗号ライブラリ OpenSSL で鍵を作成または使用できませんでした" + Reason(error) + "。";
    case ErrorCode::kKeyFileMissing:
      return "保存されているパスワードを開く鍵ファイル" + file + "がありません。";
    case ErrorCode::kStoredPasswordUnreadable:
      return "ファイル" + file +
             "に保存されているパスワードを読めません（壊れているか、別のユーザーか別の鍵で保存"
             "されたものです）。";
    case ErrorCode::kConfigLineNotUnderstood:
    case ErrorCode::kConfigUnknownName:
    case ErrorCode::kConfigBadAddress:
    case ErrorCode::kConfigBadNumber:
    case ErrorCode::kConfigNameRepeated:
    case ErrorCode::kConfigBadChoice:
      return "設定ファイル" + file + "の " + std::to_string(error.line) + " 行目を使えません" +
             (error.subject.empty() ? std::string() : "（" + subject + "）") + "。";
    default:
      break;
  }
  // Reached by codes without a case above. The number is the enumerator's position, so inserting a
  // value earlier in ErrorCode changes what is printed for those after it. Line and subject are
  // not shown here.
  std::string text =
      "予期しないエラーが起きました（コード " + std::to_string(static_cast<int>(error.code)) + "）";
  if (!error.file.empty()) text += "。ファイル: " + file;
  return text + Reason(error) + "。";
}

ErrorAdvice AdviceFor(const Error& error) {
  if (IsHiveDamage(error.code)) return ErrorAdvice::kFixOrMoveFile;
  switch (error.code) {
    case ErrorCode::kFileDamaged:
    case ErrorCode::kKeyFileNotOwn:
    case ErrorCode::kKeyFileDamaged:
    case ErrorCode::kIdentityDamaged:
    case ErrorCode::kIdentityNotPrivate:
    case ErrorCode::kIdentityEncrypted:
    case ErrorCode::kFileTooLarge:
    case ErrorCode::kFileNotRegular:
    case ErrorCode::kValueNotString:
    case ErrorCode::kValueNotInteger:
    case ErrorCode::kValueNotBinary:
      return ErrorAdvice::kFixOrMoveFile;
    case ErrorCode::kFileOpen:
    case ErrorCode::kFileCreate:
    case ErrorCode::kFileRead:
    case ErrorCode::kFileWrite:
    case ErrorCode::kFileReplace:
    case ErrorCode::kFileLock:
    case ErrorCode::kFolderCreate:
      return ErrorAdvice::kCheckPermissionsAndSpace;
    // Kept apart from kFileLock: here the lock works but someone else holds it, so waiting can
    // help, whereas a failed lock call is grouped with the access problems.
    case ErrorCode::kFileLockTimeout:
      return ErrorAdvice::kWaitAndRetry;
    case ErrorCode::kHomeUnknown:
      return ErrorAdvice::kSetHome;
    case ErrorCode::kInvalidKeyPath:
    case ErrorCode::kInvalidName:
    case ErrorCode::kInvalidString:
      return ErrorAdvice::kUseAnotherName;
    // A missing key file leaves nothing to repair or move aside, unlike a damaged one, which is
    // classed with kFixOrMoveFile above.
    case ErrorCode::kKeyFileMissing:
    case ErrorCode::kStoredPasswordUnreadable:
      return ErrorAdvice::kEnterPasswordAgain;
    default:
      return ErrorAdvice::kNone;
  }
}

}  // namespace quenlow
