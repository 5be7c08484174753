// The OpenSSL contexts of both ends of the control channel: TLS 1.3 only, each end presenting
// its own self-signed certificate. Nobody's certificate is checked against an authority: the
// client compares the server's fingerprint with the one it pinned, the server (when it serves
// approved clients only) the client's with its approved list.
//
// Session resumption keeps a status poll cheap: the server issues one TLS 1.3 ticket per full
// handshake, sealed under keys that live only in its memory and are replaced every few hours;
// a client keeps the newest session of each server it talks to, in memory as well.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.h"
#include "platform/tls/identity.h"

namespace quenlow::tls {

struct ContextDeleter {
  void operator()(SSL_CTX* context) const;
};
using ContextPointer = std::unique_ptr<SSL_CTX, ContextDeleter>;

struct SslDeleter {
  void operator()(SSL* ssl) const;
};
using SslPointer = std::unique_ptr<SSL, SslDeleter>;

// Decides whether a client whose certificate has `fingerprint` is served; `peer` is what the
// connection was labelled with (its address). Called during the handshake, on the thread that
// runs it; must not block for long.
using ClientCheck = std::function<bool(const std::string& fingerprint, const std::string& peer)>;

class ServerContext {
 public:
  // How long a ticket key seals new tickets; tickets of the key before it are still honoured,
  // so a ticket lives between one and two periods.
  static constexpr std::chrono::hours kTicketKeyPeriod{6};

  // `client_check`, when set, is asked about every client's certificate, also when the client
  // resumes a session; without it every client is served, with or without a certificate.
  static Result<std::unique_ptr<ServerContext>> Create(const Identity& identity,
                                                       ClientCheck client_check = nullptr);
  ~ServerContext();
  ServerContext(const ServerContext&) = delete;
  ServerContext& operator=(const ServerContext&) = delete;

  // A new server-side connection object, labelled `peer` for the client check; null when
  // OpenSSL has no memory.
  SslPointer NewConnection(const std::string& peer = {}) const;
  const std::string& fingerprint() const { return fingerprint_; }

 private:
  struct TicketKeys;
  ServerContext();
  static int TicketKeyCallback(SSL* ssl, unsigned char* name, unsigned char* iv,
                               EVP_CIPHER_CTX* cipher, EVP_MAC_CTX* mac, int encrypt);
  static int VerifyClient(int preverified, X509_STORE_CTX* store);

  ContextPointer context_;
  std::string fingerprint_;
  ClientCheck client_check_;
  std::unique_ptr<TicketKeys> ticket_keys_;
};

class ClientContext {
 public:
  // `identity`: the certificate this client presents (null: none).
  static Result<std::unique_ptr<ClientContext>> Create(const Identity* identity);
  ~ClientContext();
  ClientContext(const ClientContext&) = delete;
  ClientContext& operator=(const ClientContext&) = delete;

  // A new client-side connection to the server known as `server_key` (its name and port), with
  // that server's last session offered for resumption; new sessions it receives are kept.
  SslPointer NewConnection(const std::string& server_key);
  // Forgets the session kept for `server_key` (after that server's identity failed its check).
  void ForgetSession(const std::string& server_key);
  const std::string& fingerprint() const { return fingerprint_; }

 private:
  ClientContext() = default;
  static int OnNewSession(SSL* ssl, SSL_SESSION* session);

  ContextPointer context_;
  std::string fingerprint_;
  std::mutex sessions_mutex_;
  std::map<std::string, SSL_SESSION*, std::less<>> sessions_;  // guarded by sessions_mutex_
};

// The fingerprint of the certificate the peer of `ssl` presented (kept in a resumed session
// too); empty when it presented none.
std::string PeerFingerprint(const SSL& ssl);

}  // namespace quenlow::tls
