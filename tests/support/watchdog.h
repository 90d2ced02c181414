// A guard for unattended runs: when a plug-in call hangs (a modal window that
// nothing closes, a loop that never ends), the watchdog ends the process
// with a message instead of letting the test run forever.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qztest {

class Watchdog {
 public:
  // Arms the watchdog: unless it is destroyed within `limit`, it prints
  // "watchdog: <what> ..." to stderr and ends the process with exit code 124.
  Watchdog(std::chrono::milliseconds limit, std::string what);
  ~Watchdog();  // disarms
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool disarmed_ = false;
  std::thread thread_;
};

}  // namespace qztest
