// The identities of both ends: made once and kept, private keys private, and the fingerprint in
// the form administrators read out.
#include "platform/tls/identity.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quenlow::tls {
namespace {

namespace fs = std::filesystem;
using quenlow::testing::TempDir;

// The temporary stream is destroyed at the end of the statement, so the text is flushed before a
// caller loads the file. An existing file is truncated but keeps its mode.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Keeps the nine permission bits and masks off the file type. If stat fails, the expectation
// records it and the zeroed struct gives mode 0.
mode_t ModeOf(const fs::path& path) {
  struct stat facts {};
  EXPECT_EQ(::stat(path.c_str(), &facts), 0);
  return facts.st_mode & 0777;
}

// Made with another tool; its fingerprint as `ssh-keygen -l`-style tools compute it (the SHA-256
// of the DER form, base64 without padding).
constexpr const char* kFixtureCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBOjCB7aADAgECAhR+QIIQagbjUt20iois5PlXe0eaVTAFBgMrZXAwEjEQMA4G
A1UEAwwHZml4dHVyZTAgFw0yNjEyMTQxODEyMjRaGA8yMTI2MTEyMDE4MTIyNFow
EjEQMA4GA1UEAwwHZml4dHVyZTAqMAUGAytlcAMhALB04iVX397aPRTCB5vw0r4r
mPFvgibY1bsbE6VxvBg3o1MwUTAdBgNVHQ4EFgQUjjpetHKxezcz2i1fxdzFqHS4
M/8wHwYDVR0jBBgwFoAUjjpetHKxezcz2i1fxdzFqHS4M/8wDwYDVR0TAQH/BAUw
AwEB/zAFBgMrZXADQQAfvBpsOu2WX8NXXN6DnCZI6aYF7Fei6RAHd8aGQt4vu7Iu
6ac543vocw2ZTjjr/GmpS8frnSOIa4ri2HiF1fwD
-----END CERTIFICATE-----
)";
constexpr const char* kFixtureFingerprint = "SHA256:Ao+i4DnwIEZhuwwHnGTC+WrzSfwe8gmU3N+Q2v92Z7Q";

// Uses a certificate and a fingerprint that Identity did not produce, so a mistake shared by
// making and reading an identity would still show.
TEST(FingerprintTest, IsTheUnpaddedBase64OfTheCertificatesSha256) {
  TempDir folder;
  WriteFile(folder.path() / "fixture.pem", kFixtureCertificate);
  const Result<std::string> fingerprint = CertificateFileFingerprint(folder.path() / "fixture.pem");
  ASSERT_TRUE(fingerprint.ok());
  EXPECT_EQ(*fingerprint, kFixtureFingerprint);
}

TEST(IdentityTest, IsMadeOnceWithAPrivateKeyAndKeptAcrossLoads) {
  TempDir folder;
  // Neither "state" nor "nested" exists yet, so the load has to create the folders as well as the
  // files.
  const fs::path key = folder.path() / "state" / "nested" / "server-key.pem";
  const fs::path certificate = folder.path() / "state" / "nested" / "server-cert.pem";
  const Result<Identity> first = Identity::LoadOrCreate(key, certificate, "gateway");
  ASSERT_TRUE(first.ok()) << static_cast<int>(first.code());
  EXPECT_EQ(ModeOf(key), 0600u);
  EXPECT_EQ(ModeOf(key.parent_path()), 0700u);
  EXPECT_EQ(ModeOf(certificate), 0644u);
  EXPECT_EQ(first->fingerprint().rfind("SHA256:", 0), 0u);
  // 256 bits at 6 bits a character need 43 characters; the 44th would be the "=" left off. The 7
  // is the length of "SHA256:".
  EXPECT_EQ(first->fingerprint().size(), 7u + 43u);  // 32 bytes in base64 without padding

  // The files now exist, so this call takes the loading path; an equal fingerprint shows that it
  // did not make a new pair.
  const Result<Identity> again = Identity::LoadOrCreate(key, certificate, "gateway");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->fingerprint(), first->fingerprint());
  const Result<std::string> from_file = CertificateFileFingerprint(certificate);
  ASSERT_TRUE(from_file.ok());
  EXPECT_EQ(*from_file, first->fingerprint());
  // No temporary file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(key.parent_path()), fs::directory_iterator()), 2);
}

TEST(IdentityTest, ALostCertificateIsMadeAgainFromTheKeyAndALostKeyMeansANewIdentity) {
  TempDir folder;
  const fs::path key = folder.path() / "k.pem";
  const fs::path certificate = folder.path() / "c.pem";
  const Result<Identity> first = Identity::LoadOrCreate(key, certificate, "x");
  ASSERT_TRUE(first.ok());
  // Only the certificate goes. As the fingerprint covers the whole certificate, the remade one has
  // to match byte for byte: a fresh random serial or the current time in it would fail the
  // comparison below, even with the same key.
  fs::remove(certificate);
  const Result<Identity> same_key = Identity::LoadOrCreate(key, certificate, "x");
  ASSERT_TRUE(same_key.ok());
  // EVP_PKEY_eq gives 1 for equal keys, 0 for different ones and a negative number when it cannot
  // compare them, so the result is checked against 1 and not just for being non-zero.
  EXPECT_EQ(EVP_PKEY_eq(same_key->key(), first->key()), 1);
  // The same certificate, so the same fingerprint that clients pinned.
  EXPECT_EQ(same_key->fingerprint(), first->fingerprint());
  EXPECT_TRUE(same_key->certificate_remade());
  EXPECT_FALSE(first->certificate_remade()) << "made with its key, not again";

  // The certificate stays behind without its key. The load must succeed with a new identity,
  // whereas a certificate beside a key it does not match is refused, as the damaged-files test
  // shows.
  fs::remove(key);
  const Result<Identity> fresh = Identity::LoadOrCreate(key, certificate, "x");
  ASSERT_TRUE(fresh.ok());
  EXPECT_NE(fresh->fingerprint(), first->fingerprint());
}

TEST(IdentityTest, AKeyReadableByOthersIsTightenedBeforeUse) {
  TempDir folder;
  const fs::path key = folder.path() / "k.pem";
  const fs::path certificate = folder.path() / "c.pem";
  ASSERT_TRUE(Identity::LoadOrCreate(key, certificate, "x").ok());
  // Loosens the mode by hand. The next load is expected to accept the key and put 0600 back, not
  // to refuse it.
  fs::permissions(key, fs::perms(0644));
  ASSERT_TRUE(Identity::LoadOrCreate(key, certificate, "x").ok());
  EXPECT_EQ(ModeOf(key), 0600u);
}

TEST(IdentityTest, DamagedOrMismatchedFilesAreRefusedAndLeftAsTheyAre) {
  struct Case {
    const char* name;
    bool damage_key;  // else the certificate
    std::string text;
  };
  // An empty key file counts as damaged, not as absent, so it must not lead to a new identity. In
  // the last case the certificate is well formed, and only comparing it with the key shows that
  // they do not belong together.
  const std::vector<Case> cases = {
      {"key not PEM", true, "garbage\n"},
      {"empty key", true, ""},
      {"certificate not PEM", false, "-----BEGIN CERTIFICATE-----\nAAAA\n"},
      {"certificate of another key", false, kFixtureCertificate},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir folder;
    const fs::path key = folder.path() / "k.pem";
    const fs::path certificate = folder.path() / "c.pem";
    // Each case starts from a good pair in its own folder, and one file is then overwritten, so
    // the refusal can only come from that file.
    ASSERT_TRUE(Identity::LoadOrCreate(key, certificate, "x").ok());
    WriteFile(test.damage_key ? key : certificate, test.text);
    const Result<Identity> loaded = Identity::LoadOrCreate(key, certificate, "x");
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.code(), ErrorCode::kIdentityDamaged);
    // Reads the overwritten file back: a load that replaced it with a new key or certificate would
    // lose what an administrator might still want to recover.
    std::ifstream kept(test.damage_key ? key : certificate, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), test.text);
  }
}

TEST(IdentityTest, AKeyThatIsNoRegularFileIsRefused) {
  TempDir folder;
  const fs::path key = folder.path() / "k.pem";
  // A folder takes the place of the key. The expected code is not kIdentityDamaged, so the path is
  // refused for what it is and not for its contents.
  fs::create_directory(key);
  const Result<Identity> loaded = Identity::LoadOrCreate(key, folder.path() / "c.pem", "x");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.code(), ErrorCode::kIdentityNotPrivate);
}

// A key sealed with a pass phrase, as `openssl genpkey -aes256` writes one.
std::string EncryptedKeyPem() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  BIO* bio = BIO_new(BIO_s_mem());
  const char phrase[] = "secret";
  // The phrase is passed directly, so no callback is needed; the -1 leaves out the terminating
  // NUL, giving the 6 bytes of "secret".
  EXPECT_EQ(PEM_write_bio_PKCS8PrivateKey(bio, key, EVP_aes_256_cbc(), phrase, sizeof phrase - 1,
                                          nullptr, nullptr),
            1);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // data points into the buffer the BIO owns, so the text is copied before BIO_free releases it.
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  EVP_PKEY_free(key);
  return pem;
}

// Loaded in a child whose controlling terminal is a pseudo-terminal, where OpenSSL's own fallback
// would prompt for the pass phrase and wait: the load must fail at once, and the terminal shows
// nothing. Both the service and the clients load their keys this way.
TEST(IdentityTest, AKeyThatNeedsAPassPhraseIsRefusedWithoutAPromptAtATerminal) {
  TempDir folder;
  const fs::path key = folder.path() / "k.pem";
  WriteFile(key, EncryptedKeyPem());
  // Already 0600, so file permissions cannot be what the load objects to.
  fs::permissions(key, fs::perms(0600));
  // Differs from the 1 the child returns for any other outcome, so the parent can tell the
  // expected refusal apart.
  constexpr int kRefusedAsEncrypted = 3;
  int terminal = -1;
  // forkpty gives the child the pseudo-terminal as its controlling terminal and standard streams;
  // the parent reads through `terminal` whatever the child shows there.
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  // The child has to leave through _exit: returning would carry it into the parent's part of the
  // test, and destroying its copy of `folder` would delete the files under the parent.
  if (child == 0) {
    const Result<Identity> loaded = Identity::LoadOrCreate(key, folder.path() / "c.pem", "x");
    ::_exit(loaded.code() == ErrorCode::kIdentityEncrypted ? kRefusedAsEncrypted : 1);
  }
  std::string shown;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // With WNOHANG, waitpid returns 0 while the child still runs. The 50 ms poll below paces the
  // loop, so the exit and the deadline are both noticed soon without spinning on a silent
  // terminal.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ::close(terminal);
      FAIL() << "the load waited at the terminal, which shows: " << shown;
    }
    pollfd entry{.fd = terminal, .events = POLLIN, .revents = 0};
    char chunk[256];
    if (::poll(&entry, 1, 50) > 0) {
      const ssize_t got = ::read(terminal, chunk, sizeof chunk);
      // Once the child's side is closed, read can fail on Linux with EIO; that is ignored here,
      // since waitpid is what ends the loop.
      if (got > 0) shown.append(chunk, static_cast<std::size_t>(got));
    }
  }
  ::close(terminal);
  // WEXITSTATUS has a meaning only after a normal exit, so death by a signal is ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kRefusedAsEncrypted);
  EXPECT_EQ(shown, "");
}

TEST(IdentityTest, ProcessesStartingAtOnceEndUpWithOneIdentity) {
  TempDir folder;
  const fs::path key = folder.path() / "k.pem";
  const fs::path certificate = folder.path() / "c.pem";
  // Sized before the threads start and not resized afterwards, so each thread can write its own
  // element without a lock.
  std::vector<std::string> seen(4);
  std::vector<std::thread> starters;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // i is captured by value because the loop goes on changing it while the threads run.
    starters.emplace_back([&, i] {
      const Result<Identity> identity = Identity::LoadOrCreate(key, certificate, "x");
      seen[i] = identity.ok() ? identity->fingerprint() : "failed";
    });
  }
  // All threads are joined before `seen` is read, which makes their writes visible here.
  for (std::thread& starter : starters) starter.join();
  for (const std::string& fingerprint : seen) EXPECT_EQ(fingerprint, seen[0]);
  // If every load failed, all entries would be the equal text "failed" and pass the loop above, so
  // that outcome is excluded separately.
  EXPECT_NE(seen[0], "failed");
}

}  // namespace
}  // namespace quenlow::tls
