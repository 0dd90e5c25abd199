/*
 * Checks sha256::hex_digest against fixed input and digest pairs. It also checks that feeding a
 * Hasher one million 'a' bytes in 65536-byte pieces gives the same digest as hashing the whole.
 */
#include "common/sha256.h"

#include <gtest/gtest.h>

namespace {

TEST(Sha256, KnownVectors) {
  EXPECT_EQ(sha256::hex_digest(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256::hex_digest("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256::hex_digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, PiecesHashLikeTheWhole) {
  const std::string million(1000000, 'a');
  sha256::Hasher hasher;
  // 1000000 is not a multiple of 65536: after 15 full pieces (983040 bytes), substr shortens the
  // last piece to 16960 bytes.
  for (std::size_t at = 0; at < million.size(); at += 65536) {
    hasher.update(std::string_view(million).substr(at, 65536));
  }
  EXPECT_EQ(hasher.hex_digest(),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
