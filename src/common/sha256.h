// SHA-256 of a byte stream fed in pieces (OpenSSL's EVP interface underneath).
// One object belongs to one thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace sha256 {

class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void update(std::string_view bytes);
  // The digest as 64 lower-case hex digits; the hasher is spent afterwards.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of `bytes` as 64 lower-case hex digits.
std::string hex_digest(std::string_view bytes);

}  // namespace sha256
