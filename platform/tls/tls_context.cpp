#include "platform/tls/tls_context.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <cstring>

namespace quenlow::tls {
namespace {

// Both ends speak TLS 1.3 and nothing older: no version to fall back to, nothing to downgrade.
bool RestrictToTls13(SSL_CTX& context) {
  return SSL_CTX_set_min_proto_version(&context, TLS1_3_VERSION) == 1 &&
         SSL_CTX_set_max_proto_version(&context, TLS1_3_VERSION) == 1;
}

bool UseIdentity(SSL_CTX& context, const Identity& identity) {
  return SSL_CTX_use_certificate(&context, identity.certificate()) == 1 &&
         SSL_CTX_use_PrivateKey(&context, identity.key()) == 1 &&
         SSL_CTX_check_private_key(&context) == 1;
}

// Frames are written whole by one call; a partial write lets a stalled peer be noticed at the
// record it stalled on, and the buffer may move between the tries of one frame.
void SetWriteModes(SSL_CTX& context) {
  SSL_CTX_set_mode(&context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                 SSL_MODE_RELEASE_BUFFERS);
}

// Where a client connection keeps the name of its server, for the new-session callback, and a
// server connection its peer's label, for the client check.
int ServerKeyIndex() {
  static const int index = SSL_get_ex_new_index(
      0, nullptr, nullptr, nullptr,
      [](void* /*parent*/, void* pointer, CRYPTO_EX_DATA* /*data*/, int /*index*/, long /*argl*/,
         void* /*argp*/) { delete static_cast<std::string*>(pointer); });
  return index;
}

std::string PeerLabel(SSL* ssl) {
  const auto* label = static_cast<const std::string*>(SSL_get_ex_data(ssl, ServerKeyIndex()));
  return label != nullptr ? *label : std::string();
}

// The chain is never checked against an authority: the peer's own certificate is compared with a
// pin or a list once the handshake has it.
int AcceptAnyCertificate(int /*preverified*/, X509_STORE_CTX* /*store*/) { return 1; }

constexpr std::string_view kSessionContext = "quenlow control channel";

}  // namespace

void ContextDeleter::operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
void SslDeleter::operator()(SSL* ssl) const { SSL_free(ssl); }

std::string PeerFingerprint(const SSL& ssl) {
  const X509* certificate = SSL_get0_peer_certificate(&ssl);
  return certificate != nullptr ? Fingerprint(*certificate) : std::string();
}

// ---- server ------------------------------------------------------------------------------

struct ServerContext::TicketKeys {
  struct Key {
    std::array<unsigned char, 16> name{};
    std::array<unsigned char, 32> cipher_key{};
    std::array<unsigned char, 32> mac_key{};
    std::chrono::steady_clock::time_point made;
  };
  std::mutex mutex;
  Key current;   // guarded by mutex
  Key previous;  // guarded by mutex; all zero until the first rotation
  bool has_previous = false;

  ~TicketKeys() {
    OPENSSL_cleanse(&current, sizeof current);
    OPENSSL_cleanse(&previous, sizeof previous);
  }

  static bool Fill(Key& key) {
    key.made = std::chrono::steady_clock::now();
    return RAND_priv_bytes(key.name.data(), static_cast<int>(key.name.size())) == 1 &&
           RAND_priv_bytes(key.cipher_key.data(), static_cast<int>(key.cipher_key.size())) == 1 &&
           RAND_priv_bytes(key.mac_key.data(), static_cast<int>(key.mac_key.size())) == 1;
  }

  // Under mutex: replaces the current key once its period is over.
  bool RotateIfDue() {
    if (std::chrono::steady_clock::now() - current.made < kTicketKeyPeriod) return true;
    previous = current;
    has_previous = true;
    return Fill(current);
  }
};

ServerContext::ServerContext() : ticket_keys_(std::make_unique<TicketKeys>()) {}
ServerContext::~ServerContext() = default;

int ServerContext::TicketKeyCallback(SSL* ssl, unsigned char* name, unsigned char* iv,
                                     EVP_CIPHER_CTX* cipher, EVP_MAC_CTX* mac, int encrypt) {
  auto* self = static_cast<ServerContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  TicketKeys& keys = *self->ticket_keys_;
  const std::lock_guard lock(keys.mutex);
  const TicketKeys::Key* key = nullptr;
  int found = 1;
  if (encrypt == 1) {
    if (!keys.RotateIfDue()) return -1;
    key = &keys.current;
    std::memcpy(name, key->name.data(), key->name.size());
    if (RAND_bytes(iv, EVP_MAX_IV_LENGTH) != 1) return -1;
  } else if (std::memcmp(name, keys.current.name.data(), keys.current.name.size()) == 0) {
    key = &keys.current;
  } else if (keys.has_previous &&
             std::memcmp(name, keys.previous.name.data(), keys.previous.name.size()) == 0) {
    key = &keys.previous;
    found = 2;  // honoured, and the client gets a ticket under the current key
  } else {
    return 0;  // unknown or expired key: a full handshake
  }
  std::array<char, 7> digest_name{'S', 'H', 'A', '2', '5', '6', '\0'};
  std::array<OSSL_PARAM, 2> parameters{
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name.data(), 0),
      OSSL_PARAM_construct_end()};
  const bool ready =
      (encrypt == 1
           ? EVP_EncryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, key->cipher_key.data(), iv)
           : EVP_DecryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, key->cipher_key.data(), iv)) ==
          1 &&
      EVP_MAC_init(mac, key->mac_key.data(), key->mac_key.size(), parameters.data()) == 1;
  return ready ? found : -1;
}

int ServerContext::VerifyClient(int /*preverified*/, X509_STORE_CTX* store) {
  if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* self = static_cast<ServerContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  const X509* certificate = X509_STORE_CTX_get_current_cert(store);
  if (certificate == nullptr || !self->client_check_(Fingerprint(*certificate), PeerLabel(ssl))) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);  // sent as bad_certificate
    return 0;
  }
  return 1;
}

Result<std::unique_ptr<ServerContext>> ServerContext::Create(const Identity& identity,
                                                             ClientCheck client_check) {
  InitializeOpenSsl();
  std::unique_ptr<ServerContext> self(new ServerContext());
  self->context_.reset(SSL_CTX_new(TLS_server_method()));
  SSL_CTX* context = self->context_.get();
  if (context == nullptr || !RestrictToTls13(*context) || !UseIdentity(*context, identity) ||
      !TicketKeys::Fill(self->ticket_keys_->current)) {
    ERR_clear_error();
    return Error(ErrorCode::kCryptoFailed);
  }
  self->fingerprint_ = identity.fingerprint();
  self->client_check_ = std::move(client_check);
  SSL_CTX_set_app_data(context, self.get());
  SetWriteModes(*context);
  // Stateless tickets only: the server keeps no session cache that clients could fill.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(context, 1);
  SSL_CTX_set_tlsext_ticket_key_evp_cb(context, &ServerContext::TicketKeyCallback);
  SSL_CTX_set_session_id_context(context,
                                 reinterpret_cast<const unsigned char*>(kSessionContext.data()),
                                 static_cast<unsigned int>(kSessionContext.size()));
  if (self->client_check_) {
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       &ServerContext::VerifyClient);
    // A resumed session skips the certificate, so the check runs on the one the ticket
    // remembers: a client revoked since its full handshake is sent through a full one again,
    // which refuses it.
    SSL_CTX_set_session_ticket_cb(
        context, nullptr,
        [](SSL* ssl, SSL_SESSION* session, const unsigned char* /*name*/, size_t /*length*/,
           SSL_TICKET_STATUS status, void* argument) -> SSL_TICKET_RETURN {
          auto* server = static_cast<ServerContext*>(argument);
          if (status == SSL_TICKET_FATAL_ERR_MALLOC || status == SSL_TICKET_FATAL_ERR_OTHER) {
            return SSL_TICKET_RETURN_ABORT;
          }
          if (status != SSL_TICKET_SUCCESS && status != SSL_TICKET_SUCCESS_RENEW) {
            return SSL_TICKET_RETURN_IGNORE_RENEW;
          }
          const X509* peer = SSL_SESSION_get0_peer(session);
          if (peer == nullptr || !server->client_check_(Fingerprint(*peer), PeerLabel(ssl))) {
            return SSL_TICKET_RETURN_IGNORE_RENEW;
          }
          return status == SSL_TICKET_SUCCESS ? SSL_TICKET_RETURN_USE : SSL_TICKET_RETURN_USE_RENEW;
        },
        self.get());
  } else {
    // The client's certificate is asked for (and remembered in a session) but never required.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &AcceptAnyCertificate);
  }
  return self;
}

SslPointer ServerContext::NewConnection(const std::string& peer) const {
  SslPointer ssl(SSL_new(context_.get()));
  if (ssl == nullptr) return nullptr;
  SSL_set_accept_state(ssl.get());
  auto label = std::make_unique<std::string>(peer);
  if (SSL_set_ex_data(ssl.get(), ServerKeyIndex(), label.get()) != 1) return nullptr;
  static_cast<void>(label.release());  // freed with the connection
  return ssl;
}

// ---- client ------------------------------------------------------------------------------

ClientContext::~ClientContext() {
  for (auto& [key, session] : sessions_) SSL_SESSION_free(session);
}

int ClientContext::OnNewSession(SSL* ssl, SSL_SESSION* session) {
  auto* self = static_cast<ClientContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  const auto* server_key = static_cast<const std::string*>(SSL_get_ex_data(ssl, ServerKeyIndex()));
  if (self == nullptr || server_key == nullptr) return 0;
  // A copy: OpenSSL marks the connection's own session unusable when the connection ends
  // without close_notify, as an exchange cut off by a close does.
  SSL_SESSION* copy = SSL_SESSION_dup(session);
  if (copy == nullptr) return 0;
  const std::lock_guard lock(self->sessions_mutex_);
  auto [place, inserted] = self->sessions_.try_emplace(*server_key, copy);
  if (!inserted) {
    SSL_SESSION_free(place->second);
    place->second = copy;
  }
  return 0;  // the connection's session stays OpenSSL's
}

Result<std::unique_ptr<ClientContext>> ClientContext::Create(const Identity* identity) {
  InitializeOpenSsl();
  std::unique_ptr<ClientContext> self(new ClientContext());
  self->context_.reset(SSL_CTX_new(TLS_client_method()));
  SSL_CTX* context = self->context_.get();
  if (context == nullptr || !RestrictToTls13(*context) ||
      (identity != nullptr && !UseIdentity(*context, *identity)) || ServerKeyIndex() < 0) {
    ERR_clear_error();
    return Error(ErrorCode::kCryptoFailed);
  }
  if (identity != nullptr) self->fingerprint_ = identity->fingerprint();
  SSL_CTX_set_app_data(context, self.get());
  SetWriteModes(*context);
  // The server's certificate is compared with the pin after the handshake, before any request.
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(context, &ClientContext::OnNewSession);
  return self;
}

SslPointer ClientContext::NewConnection(const std::string& server_key) {
  SslPointer ssl(SSL_new(context_.get()));
  if (ssl == nullptr) return nullptr;
  SSL_set_connect_state(ssl.get());
  auto key = std::make_unique<std::string>(server_key);
  if (SSL_set_ex_data(ssl.get(), ServerKeyIndex(), key.get()) != 1) return nullptr;
  static_cast<void>(key.release());  // freed with the connection
  const std::lock_guard lock(sessions_mutex_);
  if (const auto found = sessions_.find(server_key); found != sessions_.end()) {
    // A copy again, so that the kept one stays usable however this connection ends.
    SSL_SESSION* copy = SSL_SESSION_dup(found->second);
    if (copy != nullptr) {
      SSL_set_session(ssl.get(), copy);
      SSL_SESSION_free(copy);  // the connection holds its own reference
    }
  }
  return ssl;
}

void ClientContext::ForgetSession(const std::string& server_key) {
  const std::lock_guard lock(sessions_mutex_);
  if (const auto found = sessions_.find(server_key); found != sessions_.end()) {
    SSL_SESSION_free(found->second);
    sessions_.erase(found);
  }
}

}  // namespace quenlow::tls
