// Marks the page as running inside the desktop host and creates the internal object that the
// host's scripts share. The host reaches the page only through this object.
Object.defineProperty(window, "__FLIPLEDGER_HOST__", { value: true });
Object.defineProperty(window, "__FLIPLEDGER__", { value: {} });
