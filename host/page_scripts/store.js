// hostBridge.store: key-value stores kept by the host, each reached through a StoreHandle.
(() => {
  if (!window.hostBridge) return;
  const invoke = window.__FLIPLEDGER__.invoke;
  const nothing = () => undefined;

  class StoreHandle {
    #handle;

    constructor(handle) {
      this.#handle = handle;
    }

    get handle() {
      return this.#handle;
    }

    #call(operation, args = {}) {
      return invoke(`store.${operation}`, Object.assign({ handle: this.#handle }, args));
    }

    // The host answers [value, exists]; an absent key gives no value, a stored null gives null.
    get(key) {
      return this.#call("get", { key }).then(([value, exists]) => (exists ? value : undefined));
    }
    // options.seen: the number ("version") of the last outside change the value was made from.
    set(key, value, options = {}) {
      const args = options.seen === undefined ? { key, value } : { key, value, seen: options.seen };
      return this.#call("set", args).then(nothing);
    }
    has(key) { return this.#call("has", { key }); }
    delete(key) { return this.#call("delete", { key }); }
    clear() { return this.#call("clear").then(nothing); }
    reset() { return this.#call("reset").then(nothing); }
    keys() { return this.#call("keys"); }
    values() { return this.#call("values"); }
    entries() { return this.#call("entries"); }
    length() { return this.#call("length"); }
    reload(options = {}) {
      const args = options.replaceAll === undefined ? {} : { replaceAll: options.replaceAll };
      return this.#call("reload", args).then(nothing);
    }
    save() { return this.#call("save").then(nothing); }
    close() { return invoke("handle.close", { handle: this.#handle }).then(nothing); }
  }

  Object.defineProperty(window.hostBridge, "store", {
    enumerable: true,
    value: Object.freeze({
      StoreHandle,
      load: (fileName, options = {}) =>
        invoke("store.load", { fileName, options: { autosaveMs: options.autosaveMs } })
          .then((handle) => new StoreHandle(handle)),
      find: (fileName) =>
        invoke("store.find", { fileName })
          .then((handle) => (handle === null || handle === undefined ? null : new StoreHandle(handle))),
    }),
  });
})();
