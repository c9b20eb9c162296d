/*
 * Makes a throwaway certificate chain and serves scripted HTTPS replies with it. The constructor
 * loads the leaf and key, binds a loopback port and starts one thread; serve() accepts connections
 * there and handle() takes each through handshake, request, script and reply. The request list is
 * shared with the test's threads under a mutex, while the connection count and stop flag are
 * atomic. The script runs on the server thread, so state it shares with the test needs its own
 * synchronisation.
 */
#include "tests/support/https_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>

#include "core/base/ascii_lower.hpp"

namespace mln::test {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(fmt::format("test TLS setup failed: {}", what));
}

EVP_PKEY* make_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) fail("key generation");
  return key;
}

// The context supplies the certificates that values such as "hash" and "keyid" are computed from.
// X509_add_ext stores a copy, so the extension is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) fail("certificate extension");
  X509_EXTENSION_free(ext);
}

// A null issuer makes the certificate self-issued. The result is still unsigned, since extensions
// have to be added before signing.
X509* make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, long serial) {
  X509* cert = X509_new();
  // Versions count from 0, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  return cert;
}

void sign(X509* cert, EVP_PKEY* key) {
  if (X509_sign(cert, key, EVP_sha256()) == 0) fail("signing");
}

void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("writing a PEM file");
  // Writes the certificate when there is one, otherwise the key, unencrypted.
  const int ok = cert != nullptr ? PEM_write_X509(f, cert)
                                 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  if (ok != 1) fail("writing a PEM file");
}

// An empty chunk succeeds without calling SSL_write. False means that the connection can take no
// more.
bool write_all(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

TestCertificates::TestCertificates(std::string leaf_dns)
    : ca_(dir_ / "ca.pem"), leaf_(dir_ / "leaf.pem"), key_(dir_ / "leaf-key.pem") {
  EVP_PKEY* ca_key = make_key();
  X509* ca = make_cert(ca_key, "Loopback Test CA", nullptr, 1);
  add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(ca, ca, NID_subject_key_identifier, "hash");
  sign(ca, ca_key);

  EVP_PKEY* leaf_key = make_key();
  X509* leaf = make_cert(leaf_key, "loopback", ca, 2);
  const std::string names =
      leaf_dns.empty() ? std::string("IP:127.0.0.1,DNS:localhost") : "DNS:" + leaf_dns;
  add_extension(leaf, ca, NID_subject_alt_name, names.c_str());
  add_extension(leaf, ca, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(leaf, ca, NID_ext_key_usage, "serverAuth");
  // "keyid" is copied from the CA's subject key identifier, so that extension must already be on
  // the CA.
  add_extension(leaf, ca, NID_authority_key_identifier, "keyid");
  sign(leaf, ca_key);

  write_pem(ca_, ca, nullptr);
  write_pem(leaf_, leaf, nullptr);
  write_pem(key_, nullptr, leaf_key);
  X509_free(leaf);
  X509_free(ca);
  EVP_PKEY_free(leaf_key);
  EVP_PKEY_free(ca_key);
}

HttpsReply HttpsReply::ok(std::string body) {
  HttpsReply r;
  // Taken before the body is moved from, after which its size could no longer be relied on.
  r.content_length = body.size();
  r.chunks.push_back(std::move(body));
  return r;
}

struct HttpsTestServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

HttpsTestServer::HttpsTestServer(const TestCertificates& certs, Script script,
                                 std::chrono::seconds lifetime)
    : tls_(std::make_unique<Tls>()),
      script_(std::move(script)),
      deadline_(std::chrono::steady_clock::now() + lifetime) {
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  if (tls_->ctx == nullptr ||
      SSL_CTX_use_certificate_file(tls_->ctx, certs.leaf_file().c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_->ctx, certs.key_file().c_str(), SSL_FILETYPE_PEM) != 1) {
    fail("server context");
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then reads the choice back.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    fail("listening socket");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, because serve() uses the listening socket and the TLS context. Clients can
  // already connect, since the socket is listening.
  thread_ = std::thread([this] { serve(); });
}

HttpsTestServer::~HttpsTestServer() {
  stop_.store(true);
  // The thread must end before the socket it polls is closed. A connection in progress can delay
  // this, as the stop flag is not checked during a handshake, a read or a pause.
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string HttpsTestServer::origin() const { return fmt::format("https://127.0.0.1:{}", port_); }

std::vector<HttpsRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsTestServer::serve() {
  // A client that hangs up must end its connection, not the test: blocked
  // here, SIGPIPE turns into EPIPE for this thread's writes.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  while (!stop_.load() && std::chrono::steady_clock::now() < deadline_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit is how often an idle server looks at the stop flag and the deadline.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the handshake, so a client that rejects the certificate adds a connection but
    // no request.
    connections_.fetch_add(1);
    handle(fd);
    ::close(fd);
  }
}

void HttpsTestServer::handle(int fd) {
  SSL* ssl = SSL_new(tls_->ctx);
  SSL_set_fd(ssl, fd);
  // Each receive waits at most 5 seconds, so a silent client cannot hold the only serving thread
  // for good.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    ERR_clear_error();
    return;
  }
  std::string head;
  char buf[4096];
  // Reading ends at the blank line, at the size cap or when the client stops sending; whatever
  // arrived is still parsed and answered. A request body is not waited for.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  HttpsRequest request;
  {
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const std::size_t s1 = first.find(' ');
    const std::size_t s2 = first.find(' ', s1 + 1);
    request.method = first.substr(0, s1);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, giving the 6 characters "/a?b=1". With
    // no second space the target runs to the end of the line.
    if (s1 != std::string::npos) request.target = first.substr(s1 + 1, s2 - s1 - 1);
    while (line_end != std::string::npos) {
      const std::size_t next = head.find("\r\n", line_end + 2);
      const std::string line = head.substr(line_end + 2, next - line_end - 2);
      if (line.empty()) break;
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        // Names are stored in lower case, so a script finds a header however the client spelled
        // it.
        request.headers.emplace_back(ascii_lower(line.substr(0, colon)),
                                     line.substr(line.find_first_not_of(' ', colon + 1)));
      }
      line_end = next;
    }
  }
  {
    // Recorded before the reply, so a test holding its reply also finds the request. The lock is
    // released before the script runs, which may therefore call requests().
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  HttpsReply reply = script_(request);
  std::this_thread::sleep_for(reply.pause_before_head);
  std::string out = fmt::format("HTTP/1.1 {} Scripted\r\n", reply.status);
  if (reply.content_length) out += fmt::format("Content-Length: {}\r\n", *reply.content_length);
  for (const auto& [k, v] : reply.headers) out += fmt::format("{}: {}\r\n", k, v);
  out += "Connection: close\r\n\r\n";
  bool ok = write_all(ssl, out);
  for (std::size_t i = 0; ok && i < reply.chunks.size() && !stop_.load(); ++i) {
    if (i > 0) std::this_thread::sleep_for(reply.pause_between_chunks);
    ok = write_all(ssl, reply.chunks[i]);
  }
  if (reply.generate) {
    // The string is reused between calls, so a generator has to replace its content; appending
    // would send earlier bytes again.
    std::string chunk;
    while (ok && !stop_.load() && reply.generate(chunk)) ok = write_all(ssl, chunk);
  }
  // Also reached after a body shorter than its Content-Length, so the client must notice the
  // missing bytes by counting.
  SSL_shutdown(ssl);
  SSL_free(ssl);
  ERR_clear_error();
}

}  // namespace mln::test
