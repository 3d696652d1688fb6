// Map: taking the session tickets of TLS 1.3; the TLS judgement of the
// server's certificate; the authentication answers; one SMTP session over
// libesmtp.
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <auth-client.h>
#include <libesmtp.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Console.h"
#include "Email.h"
#include "Logging.h"
#include "TenfoldReport.h"
#include "TimeFunctions.h"

// Counted by the worker's sessions; read by GetMailCounters.
std::atomic<uint32_t> mailErrors{0};
std::atomic<uint32_t> mailConsecutiveErrors{0};
std::atomic<uint32_t> mailAttempts{0};

namespace {

// A run of failed sessions (test messages the pages can ask for one after
// the other, against a server that is down) is reported on the tenfold
// rule; a message that goes ends it.
TenfoldReport failedSessions;

// How long the session tickets of a TLS 1.3 server are waited for.
constexpr int kTicketMarginMs = 50;    // beyond two round trips, for the server's own work
constexpr int kTicketWaitMaxMs = 1000;
constexpr int kTicketQuietMs = 20;     // after a ticket, for the ones sent with it

// A TLS 1.3 server sends its session tickets once it has our Finished, that
// is just after the handshake returns. libesmtp then writes EHLO into its
// buffer and polls: when the tickets are already there it reads before it
// flushes, SSL_read takes the tickets and finds no reply, and libesmtp
// waits for the reply to a command it has not sent until its time-out
// ("SMTP server dropped connection"). On a near server that happens to
// every other session. So the tickets are taken here, before EHLO: records
// are processed until the tickets have come and a short quiet follows, or
// until about two round trips have passed without any (a server that sends
// none). SSL_peek leaves any application data to libesmtp.
void TakeSessionTickets(SSL* ssl) {
  if (ssl == nullptr || SSL_version(ssl) != TLS1_3_VERSION) return;
  const int fd = SSL_get_rfd(ssl);
  int firstMs = kTicketMarginMs;
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0)
    firstMs += static_cast<int>((2 * info.tcpi_rtt + 4 * info.tcpi_rttvar) / 1000);
  if (firstMs > kTicketWaitMaxMs) firstMs = kTicketWaitMaxMs;
  const uint32_t start = get_ms();
  bool seen = false;
  for (;;) {
    const int wait = seen ? kTicketQuietMs : firstMs - static_cast<int>(get_ms() - start);
    if (wait <= 0) return;
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, wait) <= 0) return;
    char byte;
    const int n = SSL_peek(ssl, &byte, 1);
    if (n > 0 || SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ) return;
    seen = true;
  }
}

// The server's certificate must verify against the platform's trusted
// certificates and name the server; anything else ends the session.
void EventCallback(smtp_session_t /*session*/, int event, void* arg, ...) {
  va_list args;
  va_start(args, arg);
  int* ok = nullptr;
  switch (event) {
    case SMTP_EV_CONNECT:
    case SMTP_EV_MAILSTATUS:
    case SMTP_EV_RCPTSTATUS:
    case SMTP_EV_MESSAGEDATA:
    case SMTP_EV_MESSAGESENT:
    case SMTP_EV_DISCONNECT: break;
    case SMTP_EV_WEAK_CIPHER: {
      const int bits = static_cast<int>(va_arg(args, long));
      ok = va_arg(args, int*);
      ConsolePrintf("SMTP_EV_WEAK_CIPHER, bits=%d - accepted.\n", bits);
      *ok = 1;
      break;
    }
    case SMTP_EV_STARTTLS_OK:
      ConsolePrintf("SMTP_EV_STARTTLS_OK - TLS started here.\n");
      TakeSessionTickets(va_arg(args, SSL*));
      break;
    case SMTP_EV_INVALID_PEER_CERTIFICATE: {
      const long result = va_arg(args, long);
      ok = va_arg(args, int*);
      const char* reason = X509_verify_cert_error_string(result);
      ConsolePrintf("SMTP_EV_INVALID_PEER_CERTIFICATE: %ld: %s\n", result, reason != nullptr ? reason : "rare error");
      *ok = 0;
      // The session ends with QUIT over TLS, whose reply the tickets would hold up.
      TakeSessionTickets(va_arg(args, SSL*));
      break;
    }
    case SMTP_EV_NO_PEER_CERTIFICATE:
    case SMTP_EV_WRONG_PEER_CERTIFICATE:
      ok = va_arg(args, int*);
      ConsolePrintf("%s - refused.\n",
                    event == SMTP_EV_NO_PEER_CERTIFICATE ? "SMTP_EV_NO_PEER_CERTIFICATE" : "SMTP_EV_WRONG_PEER_CERTIFICATE");
      *ok = 0;
      break;
    case SMTP_EV_NO_CLIENT_CERTIFICATE:
      ok = va_arg(args, int*);
      ConsolePrintf("SMTP_EV_NO_CLIENT_CERTIFICATE - accepted.\n");
      *ok = 1;
      break;
    default: ConsolePrintf("Got event: %d - ignored.\n", event); break;
  }
  va_end(args);
}

// Answers the user name and password of the message.
int Interact(auth_client_request_t request, char** result, int fields, void* arg) {
  const auto* message = static_cast<const EmailMessage*>(arg);
  for (int k = 0; k < fields; ++k) {
    if (request[k].flags & AUTH_USER)
      result[k] = const_cast<char*>(message->userName);
    else if (request[k].flags & AUTH_PASS)
      result[k] = const_cast<char*>(message->password);
    else
      return 0;
  }
  return 1;
}

void PrintRecipient(smtp_recipient_t recipient, const char* mailbox, void* /*arg*/) {
  const smtp_status_t* status = smtp_recipient_status(recipient);
  ConsolePrintf("%s: %d %s", mailbox, status->code, status->text != nullptr ? status->text : "\n");
}

// A client context that verifies the server against the platform's trusted
// certificates (OpenSSL's default paths) and checks its name.
SSL_CTX* MakeTlsContext(const char* serverName) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return nullptr;
  SSL_CTX_set_default_verify_paths(ctx);
  // The verdict is the event callback's, so that its reason is printed.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  // TLS 1.3 too: its session tickets are taken before libesmtp reads
  // (TakeSessionTickets). Each session has its own context, so a ticket is
  // never used again.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  X509_VERIFY_PARAM* check = SSL_CTX_get0_param(ctx);
  in6_addr address;
  if (inet_pton(AF_INET, serverName, &address) == 1 || inet_pton(AF_INET6, serverName, &address) == 1)
    X509_VERIFY_PARAM_set1_ip_asc(check, serverName);
  else
    X509_VERIFY_PARAM_set1_host(check, serverName, 0);
  return ctx;
}

}  // namespace

int Mail(const EmailMessage& message) {
  auth_client_init();
  smtp_session_t session = smtp_create_session();
  smtp_message_t mail = session != nullptr ? smtp_add_message(session) : nullptr;
  auth_context_t authContext = auth_create_context();
  SSL_CTX* tls = nullptr;
  int result = -1;
  char error[256] = "";
  if (session == nullptr || mail == nullptr || authContext == nullptr) {
    snprintf(error, sizeof error, "%s", "session not created");
  } else {
    // Credentials cross only an encrypted session: with authentication on,
    // TLS is required as it is with tlsEncryption on.
    const bool tls_required = message.tlsEnable == 1 || message.authEnable == 1;
    smtp_starttls_enable(session, tls_required ? Starttls_REQUIRED : Starttls_DISABLED);
    smtp_set_timeout(session, Timeout_GREETING | Timeout_OVERRIDE_RFC2822_MINIMUM, 4000);
    for (int which : {Timeout_ENVELOPE, Timeout_DATA, Timeout_TRANSFER, Timeout_DATA2})
      smtp_set_timeout(session, which | Timeout_OVERRIDE_RFC2822_MINIMUM, 3000);
    signal(SIGPIPE, SIG_IGN);
    char server[kEmailText + 8];
    snprintf(server, sizeof server, "%s:%d", message.serverName, message.serverPort);
    smtp_set_server(session, server);
    auth_set_mechanism_flags(authContext, AUTH_PLUGIN_PLAIN, 0);
    auth_set_interact_cb(authContext, Interact, const_cast<EmailMessage*>(&message));
    if (message.authEnable) smtp_auth_set_context(session, authContext);
    tls = MakeTlsContext(message.serverName);
    // The session borrows the context; it is freed after the session.
    if (tls != nullptr) smtp_starttls_set_ctx(session, tls);
    smtp_set_eventcb(session, EventCallback, nullptr);
    smtp_set_reverse_path(mail, message.fromAddress);
    smtp_set_header(mail, "To", nullptr, message.toHeader);
    smtp_set_header_option(mail, "To", Hdr_OVERRIDE, 1);
    smtp_set_header(mail, "Subject", message.subject);
    smtp_set_header_option(mail, "Subject", Hdr_OVERRIDE, 1);
    smtp_set_header(mail, "From", nullptr, message.fromAddress);
    smtp_set_message_str(mail, const_cast<char*>(message.body));
    for (const char* address : message.to)
      if (address[0] != '\0') smtp_add_recipient(mail, address);

    const bool ran = smtp_start_session(session) != 0;
    const smtp_status_t* status = smtp_message_transfer_status(mail);
    if (ran && status != nullptr && status->code >= 200 && status->code < 300) {
      ConsolePrintf("%d %s", status->code, status->text != nullptr ? status->text : "\n");
      smtp_enumerate_recipients(mail, PrintRecipient, nullptr);
      mailConsecutiveErrors = 0;
      failedSessions.Reset();
      result = 0;
    } else if (!ran || smtp_errno() != 0) {
      smtp_strerror(smtp_errno(), error, sizeof error);
    } else if (status != nullptr && status->code != 0) {
      snprintf(error, sizeof error, "%d %s", status->code, status->text != nullptr ? status->text : "");
    } else {
      // The session ended before the message, as when a required STARTTLS
      // was not offered.
      snprintf(error, sizeof error, "%s", tls_required ? "no TLS session, message not sent" : "message not sent");
    }
  }
  if (result != 0) {
    for (char* c = error; *c != '\0'; ++c)
      if (*c == '\r' || *c == '\n') *c = ' ';
    HandleErrorTenfold(failedSessions, -1, "SMTP Server", error, "Mail()");
    ++mailErrors;
    ++mailConsecutiveErrors;
  }
  ++mailAttempts;
  if (session != nullptr) smtp_destroy_session(session);
  if (authContext != nullptr) auth_destroy_context(authContext);
  if (tls != nullptr) SSL_CTX_free(tls);
  auth_client_exit();
  return result;
}
