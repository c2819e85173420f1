// A small HTTP/1.0 server on 127.0.0.1 for tests: it answers each path with
// a status and a body set by the test, and 404 for every other path. One
// connection at a time, on its own thread, until it is destroyed.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace gf_test {

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();

  bool ok() const { return listen_fd_ >= 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path.
  std::string Url(const std::string& path) const;
  void Serve(const std::string& path, int status, const std::string& body);
  int requests() const { return requests_; }

  // A loopback port on which nothing listens: connecting to it is refused.
  static int RefusingPort();

 private:
  void Run();
  void Answer(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> pages_;
  std::thread thread_;
};

}  // namespace gf_test
