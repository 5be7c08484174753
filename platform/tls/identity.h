// A key pair and its self-signed certificate: who one end of the control channel is. Nobody
// signs it; the other end pins its fingerprint instead, as OpenSSH does with host keys.
//
// On disk the key is PEM (PKCS#8, mode 0600) and the certificate PEM (mode 0644). Both are made
// once, at first use, and kept: a new key would make every client that pinned the old one refuse
// the server. The certificate follows from the key alone, so a lost one is made again the same.
#pragma once

#include <openssl/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace quenlow::tls {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const;
};
struct CertificateDeleter {
  void operator()(X509* certificate) const;
};
using KeyPointer = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertificatePointer = std::unique_ptr<X509, CertificateDeleter>;

// Starts OpenSSL without its configuration file and error texts (we never show OpenSSL's
// texts, and they cost a service that must stay small some megabytes). Every entry point of
// this library calls it first; calling it again does nothing.
void InitializeOpenSsl();

// "SHA256:" and the unpadded base64 of the SHA-256 digest of the certificate's DER form: the
// form administrators know from OpenSSH, short enough to read out over the telephone.
std::string Fingerprint(const X509& certificate);

class Identity {
 public:
  // Loads the pair from `key_path` and `certificate_path`; when the key file does not exist, a
  // new Ed25519 key and a certificate with `common_name` are made first. Each file is written to
  // a temporary file (the key's 0600 from the start), flushed to disk and linked into place, so
  // that a crash leaves no half file and two processes starting at once end up with one pair.
  // The key's folder is made (0700) when missing. A key file readable by others is tightened
  // to 0600 first; one owned by another user is refused (kIdentityNotPrivate), and so is one that
  // needs a pass phrase (kIdentityEncrypted): nothing here ever prompts for one.
  static Result<Identity> LoadOrCreate(const std::filesystem::path& key_path,
                                       const std::filesystem::path& certificate_path,
                                       std::string_view common_name);

  EVP_PKEY* key() const { return key_.get(); }
  X509* certificate() const { return certificate_.get(); }
  const std::string& fingerprint() const { return fingerprint_; }
  // Whether this load found the key without its certificate and made the certificate again. It
  // is then the certificate this version made first (everything in it follows from the key and
  // the name), so its fingerprint is unchanged; a certificate an earlier version made had a
  // random serial number and dates, and the fingerprint of its replacement differs.
  bool certificate_remade() const { return certificate_remade_; }

 private:
  KeyPointer key_;
  CertificatePointer certificate_;
  std::string fingerprint_;
  bool certificate_remade_ = false;
};

// The fingerprint of the certificate in `certificate_path` (no key needed: quenlow-admin shows
// the service's identity without reading its private key).
Result<std::string> CertificateFileFingerprint(const std::filesystem::path& certificate_path);

}  // namespace quenlow::tls
