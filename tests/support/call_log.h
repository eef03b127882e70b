// The calls a recording door has taken, as lines of text, safe to record
// from any thread (doors are called from the game thread while the test
// reads on its own).
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace kiru::test {

class CallLog {
 public:
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  bool Has(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
  }
  // The calls recorded since the last Taken, oldest first.
  std::vector<std::string> Taken() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace kiru::test
