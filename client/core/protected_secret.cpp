#include "client/core/protected_secret.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "client/core/secret_scratch.h"
#include "common/unique_fd.h"

namespace quenlow::client {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeaderBytes = kProtectedBlobMagic.size() + 1;
constexpr std::size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kMacBytes = crypto_secretbox_MACBYTES;
constexpr std::size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr mode_t kGroupAndOtherBits = 0077;

// The key in memory: read from its file, or made, straight into guarded memory (out of core
// dumps, wiped when it goes).
class SecretKey {
 public:
  SecretKey() : scratch_(kKeyBytes) {}
  unsigned char* data() { return scratch_.data(); }
  const unsigned char* data() const { return scratch_.data(); }
  static constexpr std::size_t size() { return kKeyBytes; }

 private:
  SecretScratch scratch_;
};

Error Failure(ErrorCode code, const fs::path& path, int error) {
  return Error(code).InFile(path.string()).WithErrno(error);
}

Error CannotCreate(const fs::path& path, int error) {
  return Failure(ErrorCode::kFileCreate, path, error);
}

Error CannotRead(const fs::path& path, int error) {
  return Failure(ErrorCode::kFileRead, path, error);
}

fs::path HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

// Creates `dir` and what is missing above it with mode 0700 (existing parents stay as they are).
int MakeDirectories(const fs::path& dir) {
  if (::mkdir(dir.c_str(), kPrivateDirectoryMode) == 0 || errno == EEXIST) return 0;
  if (errno != ENOENT || dir == dir.parent_path()) return errno;
  if (const int error = MakeDirectories(dir.parent_path()); error != 0) return error;
  if (::mkdir(dir.c_str(), kPrivateDirectoryMode) == 0 || errno == EEXIST) return 0;
  return errno;
}

// Opens the key's own directory, making it if needed and keeping it to its owner (0700).
Result<UniqueFd> OpenKeyDirectory(const fs::path& key_path) {
  const fs::path dir = key_path.parent_path();
  if (const int error = MakeDirectories(dir); error != 0) return CannotCreate(key_path, error);
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return CannotCreate(key_path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return CannotCreate(key_path, errno);
  if (info.st_uid != ::geteuid()) return Failure(ErrorCode::kKeyFileNotOwn, key_path, 0);
  if ((info.st_mode & kGroupAndOtherBits) != 0 && ::fchmod(fd.get(), kPrivateDirectoryMode) != 0) {
    return CannotCreate(key_path, errno);
  }
  return fd;
}

bool ReadExactly(int fd, unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteExactly(int fd, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Loads the key file; false when there is none. A key file readable by group or others is
// tightened to 0600 rather than refused, so that the passwords under it stay readable.
Result<bool> LoadKey(const fs::path& path, SecretKey& key) {
  // Non-blocking, as every file the programs do not control is opened: a FIFO in the key's place
  // must not hold the caller until a writer comes. It is then refused as no regular file.
  const UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    if (errno == ENOENT) return false;
    return CannotRead(path, errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return CannotRead(path, errno);
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return Failure(ErrorCode::kKeyFileNotOwn, path, 0);
  }
  if ((info.st_mode & kGroupAndOtherBits) != 0 && ::fchmod(fd.get(), kPrivateFileMode) != 0) {
    return CannotRead(path, errno);
  }
  if (static_cast<std::size_t>(info.st_size) != kKeyBytes ||
      !ReadExactly(fd.get(), key.data(), key.size())) {
    return Failure(ErrorCode::kKeyFileDamaged, path, 0);
  }
  return true;
}

// Writes the key into `fd` with mode 0600 and flushes it to disk. 0 or the errno.
int WriteKeyFile(int fd, const SecretKey& key) {
  errno = 0;
  if (::fchmod(fd, kPrivateFileMode) != 0 || !WriteExactly(fd, key.data(), key.size()) ||
      ::fsync(fd) != 0) {
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

// The key is written into a file that has no name yet (O_TMPFILE) and linked to its name once it
// is whole, so that a process killed half-way leaves nothing behind. Returns 0 or the errno of
// the link (EEXIST: another process made the key meanwhile); nothing where the file system, or a
// missing /proc to name the file by, allows no unnamed file.
Result<std::optional<int>> LinkUnnamedKeyFile(int dir_fd, const fs::path& path,
                                              const SecretKey& fresh) {
  const UniqueFd temp(::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kPrivateFileMode));
  if (!temp.valid()) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      return std::optional<int>(std::nullopt);
    }
    return CannotCreate(path, errno);
  }
  if (const int error = WriteKeyFile(temp.get(), fresh); error != 0) {
    return CannotCreate(path, error);
  }
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(temp.get());
  if (::linkat(AT_FDCWD, by_descriptor.c_str(), dir_fd, path.filename().c_str(),
               AT_SYMLINK_FOLLOW) == 0) {
    return std::optional<int>(0);
  }
  if (errno == ENOENT) return std::optional<int>(std::nullopt);
  return std::optional<int>(errno);
}

// The same through a named temporary file (0600 from mkstemp), for file systems without unnamed
// files; a process killed between making and removing it leaves it behind.
Result<int> LinkNamedKeyFile(const fs::path& path, const SecretKey& fresh) {
  std::string temp_name = path.string() + ".XXXXXX";
  {
    errno = 0;
    const UniqueFd temp(::mkostemp(temp_name.data(), O_CLOEXEC));
    if (!temp.valid()) return CannotCreate(path, errno);
    if (const int error = WriteKeyFile(temp.get(), fresh); error != 0) {
      ::unlink(temp_name.c_str());
      return CannotCreate(path, error);
    }
  }
  const int linked = ::link(temp_name.c_str(), path.c_str());
  const int link_error = errno;
  ::unlink(temp_name.c_str());
  return linked == 0 ? 0 : link_error;
}

// Makes a new key file without ever exposing a partial or foreign-readable key: the key is
// written and synced before it gets its name. Linking does not replace a key another process
// made meanwhile; that key is then loaded and used instead.
Status CreateKey(const fs::path& path, SecretKey& key) {
  const Result<UniqueFd> dir = OpenKeyDirectory(path);
  if (!dir) return dir.error();
  SecretKey fresh;
  randombytes_buf(fresh.data(), fresh.size());
  const Result<std::optional<int>> unnamed = LinkUnnamedKeyFile(dir->get(), path, fresh);
  if (!unnamed) return unnamed.error();
  const Result<int> linked = *unnamed ? Result<int>(**unnamed) : LinkNamedKeyFile(path, fresh);
  if (!linked) return linked.error();
  if (const int link_error = *linked; link_error != 0) {
    if (link_error != EEXIST) return CannotCreate(path, link_error);
    // Another process made the key meanwhile: that one is used.
    const Result<bool> loaded = LoadKey(path, key);
    if (!loaded) return loaded.error();
    if (*loaded) return {};
    return CannotCreate(path, link_error);
  }
  ::fsync(dir->get());  // the new name survives a crash; the key itself is already synced
  std::memcpy(key.data(), fresh.data(), fresh.size());
  return {};
}

}  // namespace

fs::path UserKeyPath() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const fs::path base = (data_home != nullptr && data_home[0] == '/')
                            ? fs::path(data_home)
                            : HomeDirectory() / ".local" / "share";
  return base / "quenlow" / "user.key";
}

Result<std::vector<std::uint8_t>> ProtectSecret(std::string_view plain) {
  if (!SodiumReady()) return Error(ErrorCode::kCryptoUnavailable);
  const fs::path path = UserKeyPath();
  SecretKey key;
  const Result<bool> loaded = LoadKey(path, key);
  if (!loaded) return loaded.error();
  if (!*loaded) {
    if (Status created = CreateKey(path, key); !created) return created.error();
  }

  std::vector<std::uint8_t> blob(kHeaderBytes + kNonceBytes + kMacBytes + plain.size());
  std::memcpy(blob.data(), kProtectedBlobMagic.data(), kProtectedBlobMagic.size());
  blob[kProtectedBlobMagic.size()] = kProtectedBlobVersion;
  unsigned char* nonce = blob.data() + kHeaderBytes;
  randombytes_buf(nonce, kNonceBytes);
  crypto_secretbox_easy(nonce + kNonceBytes, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, key.data());
  return blob;
}

Result<SecretString> UnprotectSecret(std::span<const std::uint8_t> blob) {
  if (blob.size() < kHeaderBytes + kNonceBytes + kMacBytes ||
      std::memcmp(blob.data(), kProtectedBlobMagic.data(), kProtectedBlobMagic.size()) != 0 ||
      blob[kProtectedBlobMagic.size()] != kProtectedBlobVersion) {
    return Error(ErrorCode::kStoredPasswordUnreadable);
  }
  if (!SodiumReady()) return Error(ErrorCode::kCryptoUnavailable);
  SecretKey key;
  const fs::path key_path = UserKeyPath();
  const Result<bool> loaded = LoadKey(key_path, key);
  if (!loaded) return loaded.error();
  if (!*loaded) return Error(ErrorCode::kKeyFileMissing).InFile(key_path.string());
  const unsigned char* nonce = blob.data() + kHeaderBytes;
  const std::size_t sealed_bytes = blob.size() - kHeaderBytes - kNonceBytes;
  const std::size_t plain_bytes = sealed_bytes - kMacBytes;
  // Opened in guarded memory, so that the password is never where a core dump could hold it.
  SecretScratch plain(plain_bytes);
  if (crypto_secretbox_open_easy(plain.data(), nonce + kNonceBytes, sealed_bytes, nonce,
                                 key.data()) != 0) {
    return Error(ErrorCode::kStoredPasswordUnreadable);
  }
  SecretString opened(std::string_view(plain.chars(), plain_bytes));
  ClearVectorRegisters();
  return opened;
}

}  // namespace quenlow::client
