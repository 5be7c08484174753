/*
 * Shows, sets and clears one binary registry value under the local machine root. Each command
 * opens the key for itself and turns the resulting status into a text and an exit code. When
 * showing or clearing, an absent key or value is a normal answer, not a failure. Names go through
 * the service's own encoder and decoder, so this tool and the service agree on the bytes.
 */
#include "service/admin/share_commands.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "platform/registry/registry.h"
#include "service/admin/admin_messages.h"
#include "service/core/shared_connection_value.h"

namespace quenlow::admin {
namespace {

using service::kSharedAccessKey;
using service::kSharedConnectionValueName;

// Opening reports a missing key, reading or deleting a missing value; both mean that no entry is
// recorded.
bool NothingRecorded(const Status& status) {
  return status.code() == ErrorCode::kKeyNotFound || status.code() == ErrorCode::kValueNotFound;
}

int RegistryFailure(RegistryStep step, const Status& status, Output& output) {
  output.err << RegistryStepFailedText(step, status);
  return kExitFailed;
}

}  // namespace

int ShowSharedConnection(std::span<const std::string_view> /*operands*/, Output& output) {
  registry::RegistryKey key;
  std::vector<std::uint8_t> bytes;
  auto status = registry::RegistryKey::Open(registry::Root::kLocalMachine, kSharedAccessKey,
                                            /*create=*/false, key);
  // A failed open stays in `status` and skips the read, so the tests below cover both steps.
  if (status.ok()) status = key.ReadBinary(kSharedConnectionValueName, bytes);
  if (NothingRecorded(status)) {
    output.out << NothingSharedText();
    return kExitOk;
  }
  // Must come before the general failure test, which would report a wrong type as a plain read
  // failure.
  if (status.code() == ErrorCode::kValueNotBinary) {
    output.err << SharedValueWrongTypeText();
    return kExitFailed;
  }
  if (!status.ok()) return RegistryFailure(RegistryStep::kRead, status, output);
  const std::u16string name = service::DecodeSharedConnection(bytes);
  // A value that is present but decodes to no name is shown like an absent one.
  if (name.empty()) {
    output.out << NothingSharedText();
    return kExitOk;
  }
  output.out << codepage::Utf16ToUtf8(name) << "\n";
  return kExitOk;
}

int SetSharedConnection(std::span<const std::string_view> operands, Output& output) {
  // Read without a check: the caller must pass at least one operand.
  const std::string_view name_utf8 = operands[0];
  const std::u16string name = codepage::Utf8ToUtf16(name_utf8);
  // Converting back shows whether the text survived: if invalid UTF-8 is replaced or dropped on
  // the way, the two differ and nothing is written.
  if (codepage::Utf16ToUtf8(name) != name_utf8) {
    output.err << EntryNameNotUtf8Text();
    return kExitUsage;
  }
  // Encoded before the key is opened, so a refused name does not create the key.
  const auto value = service::EncodeSharedConnection(name);
  if (!value) {
    output.err << EntryNameNotAllowedText();
    return kExitUsage;
  }
  registry::RegistryKey key;
  if (auto status = registry::RegistryKey::Open(registry::Root::kLocalMachine, kSharedAccessKey,
                                                /*create=*/true, key);
      !status.ok()) {
    return RegistryFailure(RegistryStep::kOpenKey, status, output);
  }
  if (auto status = key.WriteBinary(kSharedConnectionValueName, *value); !status.ok()) {
    return RegistryFailure(RegistryStep::kWrite, status, output);
  }
  output.out << SharedConnectionSetText(name_utf8);
  return kExitOk;
}

int ClearSharedConnection(std::span<const std::string_view> /*operands*/, Output& output) {
  registry::RegistryKey key;
  auto status = registry::RegistryKey::Open(registry::Root::kLocalMachine, kSharedAccessKey,
                                            /*create=*/false, key);
  if (status.ok()) status = key.DeleteValue(kSharedConnectionValueName);
  // Clearing when nothing is recorded succeeds, so the command can be repeated.
  if (NothingRecorded(status)) {
    output.out << NothingSharedText();
    return kExitOk;
  }
  if (!status.ok()) return RegistryFailure(RegistryStep::kDelete, status, output);
  output.out << SharedConnectionClearedText();
  return kExitOk;
}

}  // namespace quenlow::admin
