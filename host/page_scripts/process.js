// hostBridge.process: restarting the application.
(() => {
  if (!window.hostBridge) return;
  const invoke = window.__FLIPLEDGER__.invoke;

  Object.defineProperty(window.hostBridge, "process", {
    enumerable: true,
    value: Object.freeze({
      restart: () => invoke("process.restart"),
    }),
  });
})();
