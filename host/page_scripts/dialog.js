// hostBridge.dialog: the save dialog and native message boxes.
(() => {
  if (!window.hostBridge) return;
  const invoke = window.__FLIPLEDGER__.invoke;

  function message(text, options = {}) {
    const args = { message: String(text) };
    for (const name of ["title", "kind", "buttons"])
      if (options[name] !== undefined) args[name] = options[name];
    return invoke("dialog.message", args);
  }

  Object.defineProperty(window.hostBridge, "dialog", {
    enumerable: true,
    value: Object.freeze({
      saveFile: (options = {}) => invoke("dialog.saveFile", { options }),
      open: (options = {}) => invoke("dialog.open", { options }),
      message,
      confirm: (text, options = {}) =>
        message(text, { title: options.title, kind: options.kind, buttons: "OkCancel" })
          .then((answer) => answer === "Ok"),
    }),
  });
})();
