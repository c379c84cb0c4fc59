// hostBridge.updater: the update check and, for an offered update, its installation.
(() => {
  if (!window.hostBridge) return;
  const internal = window.__FLIPLEDGER__;
  const invoke = internal.invoke;

  class UpdateInfo {
    constructor(answer) {
      this.available = true;
      this.currentVersion = answer.currentVersion;
      this.version = answer.version;
      this.date = answer.date;
      this.body = answer.body;
      this.rawJson = answer.rawJson;
      this.handle = answer.handle;
    }

    // onEvent receives the progress events: {event: "Started" | "Progress" | "Finished", ...}.
    install(onEvent, options = {}) {
      const channel = new internal.Channel(onEvent);
      return invoke("updater.install", Object.assign({}, options, { onEvent: channel, handle: this.handle }))
        .then(() => undefined);
    }

    close() {
      return invoke("handle.close", { handle: this.handle }).then(() => undefined);
    }
  }

  Object.defineProperty(window.hostBridge, "updater", {
    enumerable: true,
    value: Object.freeze({
      check: (options = {}) =>
        invoke("updater.check", options)
          .then((answer) => (answer === null || answer === undefined ? null : new UpdateInfo(answer))),
    }),
  });
})();
