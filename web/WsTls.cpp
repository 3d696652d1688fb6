#include "WsTls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Console.h"
#include "DevicePath.h"
#include "Logging.h"
#include "TimeFunctions.h"
#include "WsConnection.h"

namespace {

// TLS on the connection's socket, which is non-blocking so that a partial
// record never holds the thread.
class TlsTransport : public WsTransport {
 public:
  // `writeBudgetMs`: how long a write may wait for the peer to take what TLS
  // has to send.
  TlsTransport(SSL* ssl, int fd, uint32_t writeBudgetMs) : ssl_(ssl), fd_(fd), writeBudgetMs_(writeBudgetMs) {}

  ssize_t Read(void* into, size_t size) override {
    const int n = SSL_read(ssl_, into, static_cast<int>(size));
    if (n > 0) return n;
    const int error = SSL_get_error(ssl_, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return kWsAgain;
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    ConsolePrintf("%s SSL_read() Error %d - Closing TCP connection\n\r", "WS_SSL_HandleSocket()", error);
    failed_ = true;
    return -1;
  }

  ssize_t Write(const void* data, size_t size) override {
    const uint32_t start = get_ms();
    for (;;) {
      const int n = SSL_write(ssl_, data, static_cast<int>(size));
      if (n > 0) return n;
      const int error = SSL_get_error(ssl_, n);
      if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || get_ms() - start > writeBudgetMs_) {
        failed_ = true;
        return -1;
      }
      pollfd waiting{fd_, static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
      poll(&waiting, 1, 100);
    }
  }

  bool Pending() const override { return SSL_pending(ssl_) > 0; }

  // The close notification, unless the session already failed.
  void End() override {
    if (!failed_) SSL_shutdown(ssl_);
  }

 private:
  SSL* ssl_;
  int fd_;
  uint32_t writeBudgetMs_;
  bool failed_ = false;
};

void ServeTls(int fd, const WsOptions& options, void* context) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context));
  if (ssl == nullptr) {
    HandleError(-1, "SSL structure creation", "SSL_new()", "WS_SSL_HandleSocket()");
  } else if (SSL_set_fd(ssl, fd) != 1) {
    HandleError(-1, "SSL File descriptor", "SSL_set_fd()", "WS_SSL_HandleSocket()");
  } else {
    SSL_set_accept_state(ssl);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    TlsTransport io(ssl, fd, options.sendTimeoutMs);
    ServeWsConnection(fd, io, options);  // closes fd
    SSL_free(ssl);
    return;
  }
  SSL_free(ssl);
  WsCloseConnection(fd);
}

void ReleaseContext(void* context) { SSL_CTX_free(static_cast<SSL_CTX*>(context)); }

// TLS 1.2 only with forward secrecy and an AEAD cipher; TLS 1.3 suites are
// all of that kind.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// A private key others can read is no longer private: refused, with the
// reason on the console and in the error log.
bool KeyFileGuarded(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return true;  // the load reports it
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return true;
  char detail[64];
  std::snprintf(detail, sizeof detail, "gn5.key mode %04o: group or others may read it, chmod 600",
                static_cast<unsigned>(info.st_mode & 0777));
  HandleError(-1, "SSL private key", detail, "WS_SSL_HandleSocket()");
  return false;
}

// One context for every connection; null after reporting the failed step.
SSL_CTX* CreateContext() {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) {
    HandleError(-1, "Create SSL context", "SSL_CTX_new()", "WS_SSL_HandleSocket()");
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(context, kTls12Ciphers);
  // No renegotiation a client could start (and repeat to load the thread).
  SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_clear_options(context, SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
  const std::string key = DevicePath(kWsPrivateKeyPath);
  if (SSL_CTX_use_certificate_file(context, DevicePath(kWsCertificatePath).c_str(), SSL_FILETYPE_PEM) != 1) {
    HandleError(-1, "SSL certificate", "SSL_CTX_use_certificate_file()", "WS_SSL_HandleSocket()");
  } else if (!KeyFileGuarded(key)) {
  } else if (SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    HandleError(-1, "SSL private key", "SSL_CTX_use_PrivateKey_file()", "WS_SSL_HandleSocket()");
  } else {
    return context;
  }
  ERR_clear_error();
  SSL_CTX_free(context);
  return nullptr;
}

}  // namespace

bool SecureWebSocketsWanted() {
  const char* wanted = std::getenv("GN5_WEB_TLS");
  return wanted != nullptr && std::strcmp(wanted, "1") == 0;
}

void InitializeSSL() {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}

bool StartSecureWebSocketServer(const WsOptions& options, pthread_t* thread) {
  InitializeSSL();
  SSL_CTX* context = CreateContext();
  if (context == nullptr) return false;
  // A full service closes: a plain-text answer would land in a TLS handshake.
  return StartWsListener(options, WsListener{ServeTls, context, ReleaseContext, "SSL socket", nullptr}, thread);
}
