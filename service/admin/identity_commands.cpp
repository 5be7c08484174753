#include "service/admin/identity_commands.h"

#include <cerrno>

#include "common/error_text.h"
#include "platform/tls/identity.h"
#include "service/core/secure_channel_files.h"

namespace quenlow::admin {

int ShowServiceFingerprint(std::span<const std::string_view> /*operands*/, Output& output) {
  const std::filesystem::path certificate = service::ServerCertificatePath();
  const Result<std::string> fingerprint = tls::CertificateFileFingerprint(certificate);
  if (fingerprint) {
    output.out << *fingerprint << "\n";
    return kExitOk;
  }
  const Error& error = fingerprint.error();
  if (error.code == ErrorCode::kFileOpen && error.system_error == ENOENT) {
    output.err << "サービスの証明書 " << certificate.string()
               << " がまだありません。サービス（QuenlowS）は最初の起動で鍵と証明書を作ります。"
                  "一度起動してから、もう一度実行してください。\n";
  } else {
    output.err << "サービスの指紋を表示できません。" << DescribeError(error)
               << "管理者 (root) として実行しているか、ファイルのアクセス権を確認してください。\n";
  }
  return kExitFailed;
}

}  // namespace quenlow::admin
