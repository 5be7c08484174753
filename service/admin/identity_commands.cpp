/*
 * Prints the fingerprint of the service's certificate file to output.out, or on failure one
 * sentence to output.err, with a separate wording for a certificate file that does not exist.
 */
#include "service/admin/identity_commands.h"

#include <cerrno>

#include "platform/tls/identity.h"
#include "service/admin/admin_messages.h"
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
  // Only an open that failed with ENOENT means the file is absent; another failure, such as
  // EACCES, is reported with its own error.
  if (error.code == ErrorCode::kFileOpen && error.system_error == ENOENT) {
    output.err << NoServiceCertificateText(certificate.string());
  } else {
    output.err << ServiceFingerprintFailedText(error);
  }
  return kExitFailed;
}

}  // namespace quenlow::admin
