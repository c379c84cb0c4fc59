/*
 * Checks which data, cache and temporary folders the platform code picks. On Windows the one test
 * compares against the roaming folder in use; elsewhere the tests steer the choice through
 * environment variables. Those belong to the whole process, so each change is held by a scoped
 * guard that must stay alive while the folder is asked for.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "store_service.h"

namespace flipledger::platform {
namespace {

#ifdef _WIN32
// The store's folder is the roaming application-data folder Windows names (under Wine the
// prefix's C:\users\NAME\AppData\Roaming), then the application's identifier.
TEST(Folders, TheStoresFolderIsUnderTheRoamingApplicationData) {
  const auto root = app_data_root();
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(root->is_absolute());
  EXPECT_EQ(root->filename(), "Roaming");
  EXPECT_EQ(store::app_data_folder("com.quorvex.flipledger")(), *root / "com.quorvex.flipledger");
}
#else
// Sets or unsets an environment variable for one test and puts the old value back after it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change, since setenv or unsetenv may invalidate the pointer from getenv.
    // An unset variable leaves old_ empty, so the destructor unsets it again instead of setting it
    // to "".
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Not copied, so the name must outlive the guard; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Folders, XdgVariablesWhenAbsoluteElseUnderHome) {
  const ScopedEnv home("HOME", "/home/reseller");
  {
    const ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    const ScopedEnv cache("XDG_CACHE_HOME", "/srv/cache");
    EXPECT_EQ(app_data_root(), std::filesystem::path("/srv/data"));
    EXPECT_EQ(app_cache_root(), std::filesystem::path("/srv/cache"));
  }
  {
    // A relative value and an empty one both count as unset, giving the folders under HOME.
    const ScopedEnv data("XDG_DATA_HOME", "relative/data");
    const ScopedEnv cache("XDG_CACHE_HOME", "");
    EXPECT_EQ(app_data_root(), std::filesystem::path("/home/reseller/.local/share"));
    EXPECT_EQ(app_cache_root(), std::filesystem::path("/home/reseller/.cache"));
  }
  const ScopedEnv data("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(app_data_root(), std::filesystem::path("/home/reseller/.local/share"));
  EXPECT_EQ(store::app_data_folder("com.quorvex.flipledger")(),
            std::filesystem::path("/home/reseller/.local/share/com.quorvex.flipledger"));
}

TEST(Folders, WithoutHomeTheAccountsHomeFolder) {
  const ScopedEnv home("HOME", nullptr);
  const ScopedEnv data("XDG_DATA_HOME", nullptr);
  // The account's home differs between machines, so only the end of .local/share is compared.
  const auto root = app_data_root();
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(root->is_absolute());
  EXPECT_EQ(root->filename(), "share");
}

TEST(Folders, TemporaryFolderIsTmpdirMadeAbsoluteElseTmp) {
  {
    const ScopedEnv tmpdir("TMPDIR", "/srv/tmp");
    EXPECT_EQ(temporary_folder(), std::filesystem::path("/srv/tmp"));
  }
  {
    const ScopedEnv tmpdir("TMPDIR", "relative tmp");
    // Unlike a relative XDG_DATA_HOME, a relative TMPDIR is kept and joined to the working
    // directory.
    EXPECT_EQ(temporary_folder(), std::filesystem::current_path() / "relative tmp");
  }
  // The cast gives both list elements one type, without which the loop would not compile.
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    const ScopedEnv tmpdir("TMPDIR", unset);
    EXPECT_EQ(temporary_folder(), std::filesystem::path("/tmp"));
  }
}

#endif

}  // namespace
}  // namespace flipledger::platform
