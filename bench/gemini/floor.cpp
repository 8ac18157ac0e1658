// bench_gemini floor: the floor of the Gemini benchmark, the least a server on OpenSSL does per
// request. Threads (four per CPU of the process's affinity mask) take turns at accept(2) on one
// listening socket and serve each connection with blocking calls: TLS handshake (TLS 1.2 or later,
// one session ticket, a client certificate requested and not checked, as every Gemini server here
// does), the request line read up to its CR LF, one fixed answer, close_notify, close. It runs until
// it is killed.
#include "floor.h"

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMaxRequestLine = 1026;

void Serve(SSL_CTX* ctx, int client, const std::string& answer) {
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, client);
  if (SSL_accept(ssl) == 1) {
    char line[kMaxRequestLine];
    size_t size = 0;
    while (size < sizeof line) {
      const int n = SSL_read(ssl, line + size, static_cast<int>(sizeof line - size));
      if (n <= 0) break;
      size += static_cast<size_t>(n);
      if (std::string_view(line, size).find("\r\n") != std::string_view::npos) break;
    }
    SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
    SSL_shutdown(ssl);
  }
  ERR_clear_error();
  SSL_free(ssl);
  close(client);
}

int AffinityCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
}

}  // namespace

int RunFloorServer(std::uint16_t port, const char* certificate, const char* key, const char* document) {
  std::signal(SIGPIPE, SIG_IGN);
  std::ifstream in(document, std::ios::binary);
  std::stringstream body;
  body << in.rdbuf();
  const std::string answer = "20 text/gemini; charset=utf-8\r\n" + body.str();

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_num_tickets(ctx, 1);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
  static constexpr unsigned char kSessionContext[] = "floor";
  SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
  if (SSL_CTX_use_certificate_chain_file(ctx, certificate) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key, SSL_FILETYPE_PEM) != 1) {
    std::fprintf(stderr, "floor: cannot load %s and %s\n", certificate, key);
    return 1;
  }

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4096) != 0) {
    std::perror("floor: listen");
    return 1;
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 4 * AffinityCpuCount(); ++i) {
    threads.emplace_back([&] {
      for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client >= 0) Serve(ctx, client, answer);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  return 0;
}
