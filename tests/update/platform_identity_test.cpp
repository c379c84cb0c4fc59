#include "platform_identity.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update_check.h"

namespace flipledger::update {
namespace {

// The identity this very build updates as, and the manifest keys it asks for in that order.
TEST(BuildIdentity, IsThisSystemsAndChoosesItsKeysInOrder) {
  const PlatformIdentity identity = build_identity();
#ifdef _WIN32
  EXPECT_EQ(identity.os, "windows");
  EXPECT_EQ(identity.kind, InstallerKind::nsis);
  EXPECT_EQ(platform_keys(identity, std::nullopt), (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
#else
  EXPECT_EQ(identity.os, "linux");
  EXPECT_EQ(identity.kind, InstallerKind::deb);
  EXPECT_EQ(platform_keys(identity, std::nullopt), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
#endif
  EXPECT_EQ(identity.arch, "x86_64");
}

}  // namespace
}  // namespace flipledger::update
