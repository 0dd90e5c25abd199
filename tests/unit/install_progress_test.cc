/*
 * Checks the installer's progress figures: transfer_percent gives values that fit 10 plus 85 times
 * the downloaded fraction, truncated and capped at 95, so half gives 52.5 and then 52, and
 * megabytes_text shows bytes over 1048576 to the nearest tenth, as the pairs on each side of 0.05
 * and 1.05 show.
 */
#include <gtest/gtest.h>

#include "tool/installer.h"

namespace {

TEST(InstallProgress, TransferPercent) {
  struct Case {
    std::uint64_t downloaded;
    std::int64_t total;
    int pct;
  };
  const Case cases[] = {
      {65536, 131072, 52},       // 52.5 rounds down
      {131072, 131072, 95},      // complete
      {196608, 131072, 95},      // more than announced stays capped
      {65536, 17825792, 10},     // first of 272 pieces
      {17825792, 17825792, 95},  // last of them
      {1, 100, 10},
      {99, 100, 94},  // 94.15
      {1, 3, 38},     // 38.33...
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tool::transfer_percent(c.downloaded, c.total), c.pct)
        << c.downloaded << " of " << c.total;
  }
}

TEST(InstallProgress, MegabytesWithOneDecimal) {
  struct Case {
    std::uint64_t downloaded;
    const char* text;
  };
  const Case cases[] = {
      {0, "0.0"},       {65536, "0.1"},     {131072, "0.1"},  {52428, "0.0"},   {52429, "0.1"},
      {1048576, "1.0"}, {17825792, "17.0"}, {1101004, "1.0"}, {1101005, "1.1"}, {3879731, "3.7"},
  };
  for (const auto& c : cases) EXPECT_EQ(tool::megabytes_text(c.downloaded), c.text) << c.downloaded;
}

}  // namespace
