#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gf_test {

namespace {

// Binding with the zeroed sin_port lets the kernel choose a free port, and getsockname reads back
// the one assigned. *port is written only on success; on failure the socket is closed and -1 is
// returned.
int ListenOnLoopback(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// Keeps sending from the current offset until the whole text is out; it stops quietly when send
// fails or returns 0. MSG_NOSIGNAL stops a client that hung up from raising SIGPIPE in the test
// process.
void SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  listen_fd_ = ListenOnLoopback(&port_);
  // Run reads listen_fd_, so the thread starts only once the socket and port_ are set. On failure
  // no thread exists and ok() is false.
  if (listen_fd_ >= 0) thread_ = std::thread(&LoopbackHttpServer::Run, this);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Run checks stop_ after each poll timeout of at most 50 ms, so the join also waits for any
  // connection that Answer is still handling.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  // The listener is closed only after the join, so Run never polls a closed descriptor.
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// A later call for the same path replaces the earlier status and body. The lock is needed because
// the worker reads pages_ at the same time.
void LoopbackHttpServer::Serve(const std::string& path, int status, const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  pages_[path] = {status, body};
}

// Binds a free loopback port and closes it at once, so nothing is listening on it. It returns 0 if
// no socket could be made.
int LoopbackHttpServer::RefusingPort() {
  int port = 0;
  const int fd = ListenOnLoopback(&port);
  if (fd >= 0) ::close(fd);  // the port is free again, and nothing listens
  return port;
}

void LoopbackHttpServer::Run() {
  while (!stop_) {
    pollfd wait{listen_fd_, POLLIN, 0};
    // On a timeout or an error, the loop goes back to check stop_.
    if (::poll(&wait, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Answer(fd);
    ::close(fd);
  }
}

void LoopbackHttpServer::Answer(int fd) {
  std::string request;
  char buffer[1024];
  // Reads until the blank line that ends the headers, or until 64 KiB, whichever comes first; no
  // request body is read. After 2 s of silence, or on a closed or failed read, it drops the
  // connection without answering or counting it.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 2000) <= 0) return;
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  // Counts only requests whose headers were read in full.
  ++requests_;
  // "GET /path HTTP/1.1"
  const size_t start = request.find(' ') + 1;
  const std::string path = request.substr(start, request.find(' ', start) - start);
  int status = 404;
  std::string body = "not here";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto page = pages_.find(path);
    if (page != pages_.end()) {
      status = page->second.first;
      body = page->second.second;
    }
  }
  // The reason phrase is OK for 200 and Error for any other status. Content-Type is always
  // application/xml, and Connection: close matches Run closing the socket after this one response.
  SendAll(fd, "HTTP/1.0 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                  "\r\nContent-Type: application/xml\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

}  // namespace gf_test
