// The call transport: sends one call to the host by a POST to the call origin, or, once that
// has failed, as a message on the web view's message channel. The channel is an event on the
// top window that only the host's own relay hears, so frames inside the page cannot use it.
(() => {
  const internal = window.__FLIPLEDGER__;
  const OS_NAME = __FLIPLEDGER_OS_NAME__;
  const CALL_KEY = __FLIPLEDGER_CALL_KEY__;
  const CALL_ORIGIN = __FLIPLEDGER_CALL_ORIGIN__;
  const MESSAGE_EVENT = "flipledger-message";

  internal.osName = OS_NAME;
  internal.channelFetchCommand = __FLIPLEDGER_CHANNEL_FETCH__;

  // A Map becomes an object, bytes become arrays of numbers; a channel's toJSON hook has
  // already turned it into its "__CHANNEL__:N" text before the replacer sees it.
  function jsonReplacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value instanceof Uint8Array) return Array.from(value);
    return value;
  }

  // Raw bytes travel as the body itself; everything else as JSON text.
  function serialize(payload) {
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload)) {
      let bytes;
      if (payload instanceof ArrayBuffer) bytes = new Uint8Array(payload);
      else if (ArrayBuffer.isView(payload))
        bytes = new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
      else bytes = Uint8Array.from(payload);
      return { contentType: "application/octet-stream", body: bytes };
    }
    return { contentType: "application/json", body: JSON.stringify(payload, jsonReplacer) };
  }

  function mediaType(response) {
    return (response.headers.get("Content-Type") || "").split(";")[0].trim().toLowerCase();
  }

  function readBody(response) {
    switch (mediaType(response)) {
      case "application/json": return response.json();
      case "text/plain": return response.text();
      default: return response.arrayBuffer();
    }
  }

  let useMessages = false;

  function sendByMessage(message, contentType) {
    const headers = Object.assign({ "Content-Type": contentType }, message.options.headers);
    const text = JSON.stringify({
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      payload: message.payload,
      options: { customProtocolIpcBlocked: true, headers },
      invokeKey: CALL_KEY,
    }, jsonReplacer);
    window.dispatchEvent(new CustomEvent(MESSAGE_EVENT, { detail: text }));
  }

  function sendByRequest(message, serialized) {
    const headers = Object.assign({}, message.options.headers, {
      "Content-Type": serialized.contentType,
      "Bridge-Callback": String(message.callback),
      "Bridge-Error": String(message.error),
      "Bridge-Invoke-Key": CALL_KEY,
    });
    fetch(`${CALL_ORIGIN}/${encodeURIComponent(message.cmd)}`, {
      method: "POST", body: serialized.body, headers,
    }).then(
      (response) => {
        const id = response.headers.get("Bridge-Response") === "ok" ? message.callback : message.error;
        readBody(response).then(
          (data) => internal.runCallback(id, data),
          (e) => internal.runCallback(message.error, String(e)));
      },
      (e) => {
        console.warn(`hostBridge: the call request failed (${e}); using the message channel from now on`);
        useMessages = true;
        sendByMessage(message, serialized.contentType);
      });
  }

  internal.transport = {
    // message: {cmd, callback, error, payload, options: {headers}}
    send(message) {
      const serialized = serialize(message.payload);
      if (useMessages) sendByMessage(message, serialized.contentType);
      else sendByRequest(message, serialized);
    },
  };
})();
