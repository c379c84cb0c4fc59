// hostBridge, general part: calls, channels, events and the labels of this window.
(() => {
  const internal = window.__FLIPLEDGER__;
  const hostBridge = {
    invoke: internal.invoke,
    Channel: internal.Channel,
    event: {
      // Resolves with a function that stops listening.
      listen: (event, handler) => Promise.resolve(internal.listen(event, handler)),
      once: (event, handler) => {
        const stop = internal.listen(event, (e) => {
          stop();
          handler(e);
        });
        return Promise.resolve(stop);
      },
    },
    window: { label: internal.metadata.currentWindow.label },
    webview: { label: internal.metadata.currentWebview.label },
  };
  Object.defineProperty(window, "hostBridge", { value: hostBridge, enumerable: true });
})();
