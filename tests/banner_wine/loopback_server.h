// A tiny HTTP server on 127.0.0.1 for the banner tests under Wine: it
// answers every request with one fixed page and remembers the request lines.
#pragma once

#include <winsock2.h>
// winsock2.h before windows.h
#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qztest {

class LoopbackServer {
 public:
  explicit LoopbackServer(std::string page) : page_(std::move(page)) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;  // any free port
    if (listener_ != INVALID_SOCKET &&
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        listen(listener_, 8) == 0) {
      int len = sizeof addr;
      getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
      port_ = ntohs(addr.sin_port);
      thread_ = std::thread([this] { Serve(); });
    }
  }
  ~LoopbackServer() {
    stop_ = true;
    closesocket(listener_);  // wakes accept()
    if (thread_.joinable()) thread_.join();
    WSACleanup();
  }

  int Port() const { return port_; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Waits up to `timeout` for at least `n` requests, pumping this thread's
  // messages meanwhile when asked to (the control lives on this thread).
  bool WaitForRequests(size_t n, std::chrono::milliseconds timeout, bool pump) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (Requests().size() >= n) return true;
      if (pump) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
      }
      Sleep(10);
    }
    return Requests().size() >= n;
  }

 private:
  void Serve() {
    while (!stop_) {
      SOCKET s = accept(listener_, nullptr, nullptr);
      if (s == INVALID_SOCKET) break;
      std::string request;
      char buf[2048];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const int got = recv(s, buf, sizeof buf, 0);
        if (got <= 0) break;
        request.append(buf, size_t(got));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request.substr(0, request.find("\r\n")));
      }
      const std::string reply =
          "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-cache\r\n"
          "Content-Length: " +
          std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n" + page_;
      send(s, reply.data(), int(reply.size()), 0);
      shutdown(s, SD_SEND);
      closesocket(s);
    }
  }

  std::string page_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace qztest
