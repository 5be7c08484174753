#include "platform/tls/identity.h"

#include <fcntl.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "common/durable_file.h"
#include "common/secret_buffer.h"
#include "common/unique_fd.h"

namespace quenlow::tls {
namespace {

namespace fs = std::filesystem;

// Larger than any PEM key or certificate we write; a bigger file is not ours.
constexpr std::size_t kMaxPemBytes = std::size_t{16} * 1024;
// Pins replace the chain of trust, so the certificate never needs to expire; clients ignore its
// dates. Fixed rather than taken from the clock, like every other field, so that the certificate
// made again from the same key is the same certificate (RFC 5280's "no expiry" for the end).
constexpr const char* kNotBefore = "20000101000000Z";
constexpr const char* kNotAfter = "99991231235959Z";

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPointer = std::unique_ptr<BIO, BioDeleter>;

Error CryptoError() { return Error(ErrorCode::kCryptoFailed); }

// Asked for when a key needs a pass phrase: refuses, and notes that it was asked. The service
// and the clients run unattended, and without a callback of ours OpenSSL would prompt on the
// terminal and wait there for good.
int RefusePassPhrase(char* /*buffer*/, int /*size*/, int /*writing*/, void* asked) {
  *static_cast<bool*>(asked) = true;
  return -1;
}

// Reads at most kMaxPemBytes of a file opened without following links.
Status ReadSmallFile(int fd, const fs::path& path, std::string& bytes) {
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      Wipe(chunk.data(), chunk.size());
      return Error(ErrorCode::kFileRead).InFile(path.string()).WithErrno(error);
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxPemBytes) {
      Wipe(chunk.data(), chunk.size());
      return Error(ErrorCode::kIdentityDamaged).InFile(path.string());
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
  Wipe(chunk.data(), chunk.size());
  return {};
}

// Opens a key or certificate file; for a key, checks that only its owner can read it.
Result<UniqueFd> OpenPemFile(const fs::path& path, bool is_key) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return Error(ErrorCode::kFileOpen).InFile(path.string()).WithErrno(errno);
  struct stat facts {};
  if (::fstat(fd.get(), &facts) != 0) {
    return Error(ErrorCode::kFileRead).InFile(path.string()).WithErrno(errno);
  }
  if (!S_ISREG(facts.st_mode)) {
    return Error(is_key ? ErrorCode::kIdentityNotPrivate : ErrorCode::kFileNotRegular)
        .InFile(path.string());
  }
  if (is_key) {
    if (facts.st_uid != ::geteuid()) {
      return Error(ErrorCode::kIdentityNotPrivate).InFile(path.string());
    }
    if ((facts.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) {
      return Error(ErrorCode::kIdentityNotPrivate).InFile(path.string()).WithErrno(errno);
    }
  }
  return fd;
}

Result<CertificatePointer> LoadCertificate(const fs::path& path) {
  Result<UniqueFd> fd = OpenPemFile(path, false);
  if (!fd) return fd.error();
  std::string pem;
  if (Status read = ReadSmallFile(fd->get(), path, pem); !read) return read.error();
  BioPointer bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (bio == nullptr) return CryptoError();
  bool pass_phrase_asked = false;  // a certificate never needs one; never prompt all the same
  CertificatePointer certificate(
      PEM_read_bio_X509(bio.get(), nullptr, RefusePassPhrase, &pass_phrase_asked));
  if (certificate == nullptr) return Error(ErrorCode::kIdentityDamaged).InFile(path.string());
  return certificate;
}

// The key's PEM passes only through memory kept out of core dumps, and is wiped after parsing.
Result<KeyPointer> LoadKey(const fs::path& path) {
  Result<UniqueFd> fd = OpenPemFile(path, true);
  if (!fd) return fd.error();
  std::string read_buffer;
  read_buffer.reserve(kMaxPemBytes + 4096);  // never grows, so never leaves a copy behind
  const Status read = ReadSmallFile(fd->get(), path, read_buffer);
  SecretString pem(read_buffer);
  Wipe(read_buffer);
  if (!read) return read.error();
  BioPointer bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (bio == nullptr) return CryptoError();
  bool pass_phrase_asked = false;
  KeyPointer key(PEM_read_bio_PrivateKey(bio.get(), nullptr, RefusePassPhrase, &pass_phrase_asked));
  if (key == nullptr) {
    ERR_clear_error();
    return Error(pass_phrase_asked ? ErrorCode::kIdentityEncrypted : ErrorCode::kIdentityDamaged)
        .InFile(path.string());
  }
  return key;
}

// The folder of a new key: made 0700 where missing.
Status MakeFolder(const fs::path& folder) {
  if (folder.empty()) return {};
  std::error_code error;
  if (fs::is_directory(folder, error)) return {};
  if (Status parent = MakeFolder(folder.parent_path()); !parent) return parent;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error(ErrorCode::kFolderCreate).InFile(folder.string()).WithErrno(errno);
  }
  return {};
}

// Writes `bytes` to a new temporary file of `mode` beside `path`, flushes it and links it into
// place. False in `placed` when another process placed the file first (its file is kept).
Status PlaceFile(const fs::path& path, std::string_view bytes, mode_t mode, bool& placed) {
  placed = false;
  Result<fs::path> temporary = WriteFlushedTemporary(path, bytes, {.mode = mode});
  if (!temporary) return temporary.error();
  // link never replaces: of two processes making a pair at once, the first one's file stays.
  const int linked = ::link(temporary->c_str(), path.c_str());
  const int link_error = errno;
  ::unlink(temporary->c_str());
  if (linked == 0) {
    placed = true;
  } else if (link_error != EEXIST) {
    return Error(ErrorCode::kFileReplace).InFile(path.string()).WithErrno(link_error);
  }
  // The new name must survive a crash too; where the folder cannot be flushed, it is as durable
  // as the file system allows.
  static_cast<void>(SyncFolderOf(path));
  return {};
}

Result<KeyPointer> MakeKey() {
  KeyPointer key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (key == nullptr) return CryptoError();
  return key;
}

// Everything in the certificate follows from the key and the name: the serial number is taken
// from the SHA-256 of the public key, the dates are fixed, and Ed25519 signs deterministically.
// So a lost certificate is made again byte for byte, and its fingerprint, which clients pin,
// stays what it was.
Result<CertificatePointer> MakeCertificate(EVP_PKEY& key, std::string_view common_name) {
  CertificatePointer certificate(X509_new());
  if (certificate == nullptr) return CryptoError();
  std::array<unsigned char, 32> public_key{};
  std::size_t public_key_size = public_key.size();
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_size = 0;
  if (EVP_PKEY_get_raw_public_key(&key, public_key.data(), &public_key_size) != 1 ||
      EVP_Digest(public_key.data(), public_key_size, digest.data(), &digest_size, EVP_sha256(),
                 nullptr) != 1) {
    return CryptoError();
  }
  std::array<unsigned char, 16> serial_bytes{};
  std::copy_n(digest.begin(), serial_bytes.size(), serial_bytes.begin());
  serial_bytes[0] &= 0x7F;  // a positive serial number
  serial_bytes[0] |= 0x40;  // of full length, so that its encoding never shrinks
  BIGNUM* serial = BN_bin2bn(serial_bytes.data(), static_cast<int>(serial_bytes.size()), nullptr);
  const bool serial_set =
      serial != nullptr && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate.get()));
  BN_free(serial);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  const std::string common(common_name);
  const bool ok =
      serial_set && X509_set_version(certificate.get(), 2) == 1 &&
      ASN1_TIME_set_string_X509(X509_getm_notBefore(certificate.get()), kNotBefore) == 1 &&
      ASN1_TIME_set_string_X509(X509_getm_notAfter(certificate.get()), kNotAfter) == 1 &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(common.c_str()), -1, -1,
                                 0) == 1 &&
      X509_set_issuer_name(certificate.get(), name) == 1 &&
      X509_set_pubkey(certificate.get(), &key) == 1 &&
      X509_sign(certificate.get(), &key, nullptr) > 0;  // Ed25519 hashes by itself
  if (!ok) return CryptoError();
  return certificate;
}

Status WriteKey(EVP_PKEY& key, const fs::path& path, bool& placed) {
  BioPointer bio(BIO_new(BIO_s_secmem()));
  if (bio == nullptr) bio.reset(BIO_new(BIO_s_mem()));
  if (bio == nullptr ||
      PEM_write_bio_PrivateKey(bio.get(), &key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return CryptoError();
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  Status result =
      PlaceFile(path, std::string_view(data, static_cast<std::size_t>(size)), 0600, placed);
  OPENSSL_cleanse(data, static_cast<std::size_t>(size));
  return result;
}

Status WriteCertificate(X509& certificate, const fs::path& path, bool& placed) {
  BioPointer bio(BIO_new(BIO_s_mem()));
  if (bio == nullptr || PEM_write_bio_X509(bio.get(), &certificate) != 1) return CryptoError();
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return PlaceFile(path, std::string_view(data, static_cast<std::size_t>(size)), 0644, placed);
}

bool Exists(const fs::path& path) {
  struct stat facts {};
  return ::lstat(path.c_str(), &facts) == 0;
}

}  // namespace

void InitializeOpenSsl() {
  static const bool started =
      OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_SSL_STRINGS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS |
                           OPENSSL_INIT_NO_LOAD_CONFIG,
                       nullptr) == 1;
  static_cast<void>(started);  // a failure shows in the first call that needs OpenSSL
}

void KeyDeleter::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
void CertificateDeleter::operator()(X509* certificate) const { X509_free(certificate); }

std::string Fingerprint(const X509& certificate) {
  InitializeOpenSsl();
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_size = 0;
  if (X509_digest(&certificate, EVP_sha256(), digest.data(), &digest_size) != 1) return {};
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> encoded{};
  const int length = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest_size));
  std::string text(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

Result<Identity> Identity::LoadOrCreate(const fs::path& key_path, const fs::path& certificate_path,
                                        std::string_view common_name) {
  InitializeOpenSsl();
  bool placed_key = false;
  if (!Exists(key_path)) {
    if (Status folder = MakeFolder(key_path.parent_path()); !folder) return folder.error();
    Result<KeyPointer> made = MakeKey();
    if (!made) return made.error();
    if (Status written = WriteKey(**made, key_path, placed_key); !written) {
      return written.error();
    }
  }
  Result<KeyPointer> key = LoadKey(key_path);
  if (!key) return key.error();
  bool placed_certificate = false;
  if (!Exists(certificate_path)) {
    if (Status folder = MakeFolder(certificate_path.parent_path()); !folder) return folder.error();
    Result<CertificatePointer> made = MakeCertificate(**key, common_name);
    if (!made) return made.error();
    if (Status written = WriteCertificate(**made, certificate_path, placed_certificate); !written) {
      return written.error();
    }
  }
  Result<CertificatePointer> certificate = LoadCertificate(certificate_path);
  if (placed_key && certificate.ok() &&
      X509_check_private_key(certificate->get(), key->get()) != 1) {
    // A certificate left from an earlier key went with its key. (Only the process that placed
    // the new key replaces it; another one may already have made the right certificate.)
    ERR_clear_error();
    ::unlink(certificate_path.c_str());
    return LoadOrCreate(key_path, certificate_path, common_name);
  }
  if (!certificate) return certificate.error();
  if (X509_check_private_key(certificate->get(), key->get()) != 1) {
    ERR_clear_error();
    return Error(ErrorCode::kIdentityDamaged).InFile(certificate_path.string());
  }
  Identity identity;
  identity.certificate_remade_ = placed_certificate && !placed_key;
  identity.fingerprint_ = Fingerprint(**certificate);
  identity.key_ = std::move(*key);
  identity.certificate_ = std::move(*certificate);
  return identity;
}

Result<std::string> CertificateFileFingerprint(const fs::path& certificate_path) {
  InitializeOpenSsl();
  Result<CertificatePointer> certificate = LoadCertificate(certificate_path);
  if (!certificate) return certificate.error();
  return Fingerprint(**certificate);
}

}  // namespace quenlow::tls
