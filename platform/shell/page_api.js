// The shell's page API, run by the shell's web process extension at the creation of every
// document in every frame, before any script of the page. Calls go as fetch POST to
// ipc://localhost/<command>; the Origin header WebKit adds is what the shell's access check
// judges, so a frame is always judged by its own origin. When the page's content policy refuses
// that fetch, the same call goes through `send`, the extension's channel to the shell, which no
// content policy governs; the extension adds the frame's origin itself.
(function (send) {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__SHELL__")) return;
  var KEY = "@INVOKE_KEY@";
  // Everything a call touches is taken now, before the page can replace it; the options and
  // headers that carry the key have no prototype, so no accessor of the page ever sees them.
  var fetchFn = window.fetch.bind(window);
  var call = Function.prototype.call;
  var thenFn = call.bind(Promise.prototype.then), textFn = call.bind(Response.prototype.text);
  function getter(proto, name) { return call.bind(Object.getOwnPropertyDescriptor(proto, name).get); }
  var okOf = getter(Response.prototype, "ok");
  var P = Promise, TypeErr = TypeError, ArrayBuf = ArrayBuffer, DV = DataView, U8 = Uint8Array;
  var isView = ArrayBuffer.isView, encodeComponent = encodeURIComponent, toText = String;
  var JSONparse = JSON.parse, JSONstringify = JSON.stringify;
  var utf8 = TextEncoder.prototype.encode.bind(new TextEncoder());
  var typedProto = Object.getPrototypeOf(U8.prototype);
  var viewBuffer = getter(typedProto, "buffer"), viewOffset = getter(typedProto, "byteOffset");
  var viewLength = getter(typedProto, "byteLength");
  var dvBuffer = getter(DV.prototype, "buffer"), dvOffset = getter(DV.prototype, "byteOffset");
  var dvLength = getter(DV.prototype, "byteLength");
  var fromBase64 = typeof Uint8Array.fromBase64 === "function" ? Uint8Array.fromBase64.bind(Uint8Array) : null;
  var btoaFn = window.btoa.bind(window), U32 = Uint32Array;
  // WebKit turns a string body into UTF-8 one character at a time, a few ms per MiB, which the
  // installer's chunks feel. A text that is all ASCII is its own UTF-8, and a Base64 round trip
  // gives its bytes natively, faster; any other text goes as it is.
  function asciiBytes(text) {
    if (!fromBase64 || text.length < 65536) return null;
    var bytes;
    try { bytes = fromBase64(btoaFn(text)); } catch (e) { return null; }
    var words = new U32(bytes.buffer, 0, bytes.length >>> 2), high = 0;
    for (var i = 0; i < words.length; ++i) high |= words[i];
    for (var j = words.length << 2; j < bytes.length; ++j) high |= bytes[j];
    return (high & 0x80808080) ? null : bytes;
  }
  // Once the ipc scheme has been refused, this document's calls take the channel directly.
  var viaChannel = false;

  function bytesOf(body) {
    if (body === undefined) return new U8(0);
    if (typeof body === "string") return utf8(body);
    if (body instanceof ArrayBuf) return new U8(body);
    if (body instanceof DV) return new U8(dvBuffer(body), dvOffset(body), dvLength(body));
    return new U8(viewBuffer(body), viewOffset(body), viewLength(body));
  }

  function viaSend(path, type, body) {
    var bytes = bytesOf(body);
    return new P(function (resolve, reject) {
      send(path, type, KEY, bytes, function (status, text) {
        if (status < 0) return reject(new TypeErr(text));
        var v;
        try { v = text ? JSONparse(text) : null; } catch (e) { return reject(e); }
        if (status === 200) resolve(v); else reject(v);
      });
    });
  }

  function invoke(cmd, args) {
    var body, type;
    if (args instanceof ArrayBuf || isView(args)) {
      body = args;
      type = "application/octet-stream";
    } else {
      body = JSONstringify(args === undefined ? {} : args);
      if (typeof body === "string") body = asciiBytes(body) || body;
      type = "application/json";
    }
    var path = "/" + encodeComponent(toText(cmd));
    if (viaChannel && send) return viaSend(path, type, body);
    var options = {
      __proto__: null,
      method: "POST",
      body: body,
      headers: { __proto__: null, "Content-Type": type, "X-Shell-Invoke-Key": KEY },
    };
    var answer = thenFn(fetchFn("ipc://localhost" + path, options), function (r) {
      return thenFn(textFn(r), function (t) {
        var v = t ? JSONparse(t) : null;
        if (okOf(r)) return v;
        throw v;
      });
    }, function (e) {
      // A fetch that never reached the shell: the page's content policy refused the scheme.
      if (!send) throw e;
      viaChannel = true;
      return viaSend(path, type, body);
    });
    return answer;
  }

  var handlers = new Map(); // id -> {event, fn}
  var nextId = 1;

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
})
