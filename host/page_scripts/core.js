// The bridge core: the callback registry, calls, events and channels.
(() => {
  const internal = window.__FLIPLEDGER__;
  const callbacks = new Map();

  function freshId() {
    const draw = new Uint32Array(1);
    do window.crypto.getRandomValues(draw);
    while (callbacks.has(draw[0]));
    return draw[0];
  }

  // Registers a function under a fresh random number; a one-shot entry removes itself.
  function registerCallback(fn, once) {
    const id = freshId();
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id);
      return fn(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Entry point for the host: fallback replies and channel messages.
  function runCallback(id, data) {
    const fn = callbacks.get(id);
    if (!fn) {
      console.warn(`hostBridge: no callback ${id}; the answer is dropped (was the page reloaded?)`);
      return;
    }
    fn(data);
  }

  // Calls wait here until the transport is installed, then go out in order.
  const queued = [];
  let queueTimer = null;
  function send(message) {
    if (internal.transport) return internal.transport.send(message);
    queued.push(message);
    if (queueTimer !== null) return;
    queueTimer = setInterval(() => {
      if (!internal.transport) return;
      clearInterval(queueTimer);
      queueTimer = null;
      for (const m of queued.splice(0)) internal.transport.send(m);
    }, 50);
  }

  function invoke(cmd, args = {}, options = {}) {
    return new Promise((resolve, reject) => {
      const callback = registerCallback((value) => {
        unregisterCallback(error);
        resolve(value);
      }, true);
      const error = registerCallback((value) => {
        unregisterCallback(callback);
        reject(value);
      }, true);
      send({ cmd, callback, error, payload: args, options: { headers: (options && options.headers) || {} } });
    });
  }

  // Page-side listeners of host events, by event name.
  const listeners = new Map();
  function listen(event, handler) {
    const id = freshId();
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => unlisten(event, id);
  }
  function unlisten(event, id) {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    forEvent.delete(id);
    if (forEvent.size === 0) listeners.delete(event);
  }
  function emitEvent(event, payload) {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    for (const [id, handler] of [...forEvent]) handler({ event, id, payload });
  }

  // A stream of messages from one call, delivered to onmessage strictly in index order.
  class Channel {
    #id;
    #next = 0;
    #early = new Map();
    #endIndex = null;
    onmessage = () => {};

    constructor(onmessage) {
      if (onmessage) this.onmessage = onmessage;
      this.#id = registerCallback((data) => this.#receive(data), false);
    }

    get id() {
      return this.#id;
    }

    #receive(data) {
      if (data.end) {
        this.#endIndex = data.index;
        this.#drain();
      } else if ("fetchId" in data) {
        invoke(internal.channelFetchCommand, {}, { headers: { "Bridge-Channel-Id": String(data.fetchId) } })
          .then((message) => this.#arrive(data.index, message),
                (e) => console.warn(`hostBridge: channel message ${data.index} could not be fetched: ${e}`));
      } else {
        this.#arrive(data.index, data.message);
      }
    }

    #arrive(index, message) {
      this.#early.set(index, message);
      this.#drain();
    }

    #drain() {
      while (this.#early.has(this.#next)) {
        const message = this.#early.get(this.#next);
        this.#early.delete(this.#next);
        this.#next += 1;
        this.onmessage(message);
      }
      if (this.#endIndex !== null && this.#next >= this.#endIndex) unregisterCallback(this.#id);
    }

    toJSON() {
      return `__CHANNEL__:${this.#id}`;
    }
  }

  Object.assign(internal, {
    registerCallback, unregisterCallback, runCallback, invoke, listen, unlisten, emitEvent, Channel,
  });
})();
