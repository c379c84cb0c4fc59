// The updater settings compiled into the program, as the build's values (build_settings.h)
// give them.

#include "app_settings.h"
#include "build_settings.h"

namespace flipledger {

bridge::Json compiled_updater_settings() {
  bridge::Json settings = {
      {"endpoints", bridge::Json::array({build::updater_endpoint()})},
      {"pubkey", build::updater_pubkey()},
  };
  if (build::updater_insecure_transport()) settings["dangerousInsecureTransportProtocol"] = true;
  return settings;
}

update::PackageInstallPaths compiled_package_install_paths() {
  update::PackageInstallPaths paths;
  const std::filesystem::path stand_ins = build::update_stand_ins();
  if (!stand_ins.empty()) {
    // A test build: the prompt, the package tool and the package database are stand-ins in
    // this folder, where the test also puts the "installed" program and the administrator's
    // folder.
    paths.prompt = stand_ins / "pkexec";
    paths.package_tool = stand_ins / "apt-get";
    paths.package_query = stand_ins / "dpkg-query";
    paths.installed_program = stand_ins / "flipledger";
    paths.work_parent = stand_ins / "root-work";
  }
  return paths;
}

}  // namespace flipledger
