// The shell's page API, injected at document start into every frame before any other script.
// Calls go as fetch POST to ipc://localhost/<command>; the Origin header WebKit adds is what
// the shell's access check judges, so a frame is always judged by its own origin.
(function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__SHELL__")) return;
  var KEY = "@INVOKE_KEY@";
  var fetchFn = window.fetch.bind(window);
  var JSONparse = JSON.parse, JSONstringify = JSON.stringify;
  var fromBase64 = typeof Uint8Array.fromBase64 === "function" ? Uint8Array.fromBase64 : null;
  var btoaFn = window.btoa.bind(window), U32 = Uint32Array;
  // WebKit turns a string body into UTF-8 one character at a time, a few ms per MiB, which the
  // installer's chunks feel. A text that is all ASCII is its own UTF-8, and a Base64 round trip
  // gives its bytes natively, faster; any other text goes as it is.
  function asciiBytes(text) {
    if (!fromBase64 || text.length < 65536) return null;
    var bytes;
    try { bytes = fromBase64.call(Uint8Array, btoaFn(text)); } catch (e) { return null; }
    var words = new U32(bytes.buffer, 0, bytes.length >>> 2), high = 0;
    for (var i = 0; i < words.length; ++i) high |= words[i];
    for (var j = words.length << 2; j < bytes.length; ++j) high |= bytes[j];
    return (high & 0x80808080) ? null : bytes;
  }
  var handlers = new Map(); // id -> {event, fn}
  var nextId = 1;

  function invoke(cmd, args) {
    var body, type;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      body = args;
      type = "application/octet-stream";
    } else {
      body = JSONstringify(args === undefined ? {} : args);
      if (typeof body === "string") body = asciiBytes(body) || body;
      type = "application/json";
    }
    return fetchFn("ipc://localhost/" + encodeURIComponent(String(cmd)), {
      method: "POST",
      body: body,
      headers: { "Content-Type": type, "X-Shell-Invoke-Key": KEY },
    }).then(function (r) {
      return r.text().then(function (t) {
        var v = t ? JSONparse(t) : null;
        if (r.ok) return v;
        throw v;
      });
    });
  }

  function listen(event, fn) {
    if (typeof fn !== "function") return Promise.reject("listener is not a function");
    var id = nextId++;
    handlers.set(id, { event: String(event), fn: fn });
    return invoke("plugin:event|listen", { event: String(event), handler: id }).then(
      function () { return id; },
      function (e) { handlers.delete(id); throw e; });
  }

  function unlisten(id) {
    var h = handlers.get(id);
    if (!h) return Promise.resolve(null);
    handlers.delete(id);
    return invoke("plugin:event|unlisten", { event: h.event, eventId: id });
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: String(event), payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", { target: target, event: String(event), payload: payload === undefined ? null : payload });
  }

  // Called by the shell with one event; runs every local listener of that name.
  function deliver(event, payload) {
    handlers.forEach(function (h, id) {
      if (h.event !== event) return;
      try { h.fn({ event: event, id: id, payload: payload }); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }

  var api = Object.freeze({
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({ listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo }),
    __deliver: deliver,
  });
  Object.defineProperty(window, "__SHELL__", { value: api, writable: false, configurable: false, enumerable: false });
})();
