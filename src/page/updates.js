"use strict";
// The update prompt: the check, the dialog, Install & restart.

let pendingUpdate = null;  // the update the open dialog offers

async function checkForUpdates(options) {
  const silent = Boolean(options && options.silent);
  if (!hasFacility("updater")) {
    if (!silent) toast("Updates are only available in the desktop app");
    return;
  }
  let update;
  try {
    update = await hostBridge.updater.check();
  } catch (err) {
    console.error("Could not check for updates:", err);
    if (!silent) toast("Could not check for updates");
    return;
  }
  if (!update) {
    if (!silent) toast("You're on the latest version");
    return;
  }
  pendingUpdate = update;
  $("updateMsg").textContent = "Version " + update.version + " is available. Install now? The app will restart.";
  $("updateOverlay").classList.add("open");
}

function closeUpdate() {
  $("updateOverlay").classList.remove("open");
}

async function installUpdate() {
  if (!pendingUpdate) return;
  const button = $("updateInstallBtn");
  button.disabled = true;
  button.textContent = "Downloading…";
  try {
    await pendingUpdate.install((progress) => {
      if (progress && progress.event === "Progress") button.textContent = "Downloading…";
      else if (progress && progress.event === "Finished") button.textContent = "Installing…";
    });
    await hostBridge.process.restart();
  } catch (err) {
    console.error("Could not install the update:", err);
    button.disabled = false;
    button.textContent = "Install & restart";
    toast("Update failed — try again");
  }
}
