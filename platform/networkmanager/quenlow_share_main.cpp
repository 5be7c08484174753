// quenlow-share: records which dial-up entry this gateway shares, in the machine hive value the
// service reads, so that an administrator never edits the binary value by hand.
//
//   quenlow-share set NAME   the entry NAME (UTF-8) is the shared connection
//   quenlow-share clear      no entry is shared
//   quenlow-share show       prints the shared entry's name
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/codepage.h"
#include "common/error_text.h"
#include "platform/networkmanager/shared_connection_value.h"
#include "platform/registry/registry.h"

namespace {

using quenlow::networkmanager::DecodeSharedConnection;
using quenlow::networkmanager::EncodeSharedConnection;
using quenlow::networkmanager::kMaxSharedNameChars;
using quenlow::networkmanager::kSharedAccessKey;
using quenlow::networkmanager::kSharedConnectionValueName;
namespace registry = quenlow::registry;

// Also returned by Clear and Show when no entry is set, so the exit code alone does not tell
// "nothing shared" from success.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Usage() {
  std::fputs(
      "使い方:\n"
      "  quenlow-share set <エントリー名>   共有する接続のエントリー名を設定します\n"
      "  quenlow-share clear               共有する接続の設定を削除します\n"
      "  quenlow-share show                共有する接続のエントリー名を表示します\n",
      stderr);
  return kExitUsage;
}

// `what` is spliced directly before "に失敗しました", so it has to be a phrase that reads on into it, as
// "共有する接続の削除" does.
int RegistryFailure(const char* what, const quenlow::Status& status) {
  std::fprintf(stderr,
               "%sに失敗しました: %s\n"
               "管理者 (root) として実行しているか、ファイルのアクセス権を確認してください。\n",
               what, quenlow::DescribeError(status.error()).c_str());
  return kExitFailed;
}

int Set(std::string_view name_utf8) {
  const std::u16string name = quenlow::codepage::Utf8ToUtf16(name_utf8);
  // Converting there and back must give the same bytes. A name that comes back different was not
  // carried over faithfully, and storing it would record another name than the one typed.
  if (quenlow::codepage::Utf16ToUtf8(name) != name_utf8) {
    std::fputs(
        "エントリー名が UTF-8 として正しくありません。端末の文字コードを UTF-8 にして"
        "指定し直してください。\n",
        stderr);
    return kExitUsage;
  }
  // Yields nothing for a name it cannot store. Both name checks come before the key is opened, so
  // a rejected name leaves the stored value as it was.
  const auto value = EncodeSharedConnection(name);
  if (!value) {
    std::fprintf(stderr,
                 "エントリー名は 1 文字以上 %zu 文字以内で、制御文字を含まない名前にして"
                 "ください。\n",
                 kMaxSharedNameChars);
    return kExitUsage;
  }
  registry::RegistryKey key;
  // Clear and Show pass false for the third argument and take kKeyNotFound to mean that nothing is
  // set; here every error is a failure.
  if (auto status =
          registry::RegistryKey::Open(registry::Root::kLocalMachine, kSharedAccessKey, true, key);
      !status.ok()) {
    return RegistryFailure("レジストリ キーを開くの", status);
  }
  if (auto status = key.WriteBinary(kSharedConnectionValueName, *value); !status.ok()) {
    return RegistryFailure("共有する接続の書き込み", status);
  }
  // The copy supplies the terminating zero that %s needs and a string_view does not promise.
  std::printf("共有する接続を「%s」に設定しました。\n", std::string(name_utf8).c_str());
  return kExitOk;
}

int Clear() {
  registry::RegistryKey key;
  auto status =
      registry::RegistryKey::Open(registry::Root::kLocalMachine, kSharedAccessKey, false, key);
  // One status serves both steps: the delete runs only after a successful open, so the checks
  // below see whichever step failed first.
  if (status.ok()) status = key.DeleteValue(kSharedConnectionValueName);
  // A missing key and a missing value both count as already cleared, so running clear twice
  // succeeds.
  if (status.code() == quenlow::ErrorCode::kKeyNotFound ||
      status.code() == quenlow::ErrorCode::kValueNotFound) {
    std::puts("共有する接続は設定されていません。");
    return kExitOk;
  }
  if (!status.ok()) return RegistryFailure("共有する接続の削除", status);
  std::puts("共有する接続の設定を削除しました。");
  return kExitOk;
}

int Show() {
  registry::RegistryKey key;
  std::vector<std::uint8_t> bytes;
  auto status =
      registry::RegistryKey::Open(registry::Root::kLocalMachine, kSharedAccessKey, false, key);
  if (status.ok()) status = key.ReadBinary(kSharedConnectionValueName, bytes);
  if (status.code() == quenlow::ErrorCode::kKeyNotFound ||
      status.code() == quenlow::ErrorCode::kValueNotFound) {
    std::puts("共有する接続は設定されていません。");
    return kExitOk;
  }
  // Has to come before the general check below, which would blame access rights for a value of the
  // wrong type.
  if (status.code() == quenlow::ErrorCode::kValueNotBinary) {
    std::fputs(
        "SharedConnection の値の型がバイナリではないため、サービスは共有する接続を空として"
        "扱います。quenlow-share set で設定し直してください。\n",
        stderr);
    return kExitFailed;
  }
  if (!status.ok()) return RegistryFailure("共有する接続の読み取り", status);
  const std::u16string name = DecodeSharedConnection(bytes);
  // A value that decodes to an empty name is reported like a missing one.
  if (name.empty()) {
    std::puts("共有する接続は設定されていません。");
    return kExitOk;
  }
  std::puts(quenlow::codepage::Utf16ToUtf8(name).c_str());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // The count must match exactly: an unquoted `set My Entry` gives three arguments and ends in
  // Usage, so a name with spaces needs quotes.
  if (args.size() == 2 && args[0] == "set") return Set(args[1]);
  if (args.size() == 1 && args[0] == "clear") return Clear();
  if (args.size() == 1 && args[0] == "show") return Show();
  return Usage();
}
