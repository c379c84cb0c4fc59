// Labels of the window and of the web view that this page lives in.
window.__FLIPLEDGER__.metadata = {
  currentWindow: { label: "main" },
  currentWebview: { windowLabel: "main", label: "main" },
};
