// Desktop bridge: runs at document start in every window of the panel, before the page's own
// scripts. Two independent parts, each run once per document.

// Speech bridge: the panel posts its speech messages to its parent frame (its own window when it
// is the top page); we answer them with the native speech commands when those are available.
(function () {
  "use strict";
  var w = window;
  if (w.__VELUNOR_DESKTOP_BRIDGE_INSTALLED__) return;
  w.__VELUNOR_DESKTOP_BRIDGE_INSTALLED__ = true;
  w.__VELUNOR_DESKTOP__ = true;

  // Taken before the page's scripts can replace them.
  var URLCtor = w.URL;
  var PromiseCtor = w.Promise;

  var PLATFORM_DOMAIN = "@PLATFORM_DOMAIN@";
  // The window shell's global page API; its core module carries the invoke function.
  var SHELL_GLOBAL = "__SHELL__";
  var MAX_TEXT = 400;
  var DEFAULT_LANG = "fa-IR";
  var DEFAULT_RATE = 1.0;

  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  function ownOrigin() {
    try {
      if (typeof w.origin === "string") return w.origin;
      return String(w.location.origin);
    } catch (e) {
      return undefined;
    }
  }

  function isTrustedOrigin(origin) {
    if (origin === ownOrigin()) return true;
    var host;
    try {
      host = new URLCtor(origin).hostname;
    } catch (e) {
      return false;
    }
    var suffix = "." + PLATFORM_DOMAIN;
    return (
      host === PLATFORM_DOMAIN ||
      host.slice(-suffix.length) === suffix ||
      host === "localhost" ||
      host === "127.0.0.1"
    );
  }

  // The window shell's page-side invoke function; null when the shell's page API is absent.
  function invoke(cmd, args) {
    try {
      var api = w[SHELL_GLOBAL];
      if (!api) return null;
      var core = api.core;
      if (!core) return null;
      var fn = core.invoke;
      if (!fn) return null;
      return fn.call(core, cmd, args);
    } catch (e) {
      return null;
    }
  }

  function isThenable(v) {
    try {
      return (
        v !== null &&
        (typeof v === "object" || typeof v === "function") &&
        typeof v.then === "function"
      );
    } catch (e) {
      return false;
    }
  }

  // Asks tts_available once per document; while that question is open the answer is false.
  function probeNativeTts() {
    if (nativeTtsProbed) return PromiseCtor.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    var pending = invoke("tts_available", {});
    if (!isThenable(pending)) {
      nativeTtsAvailable = false;
      return PromiseCtor.resolve(false);
    }
    return new PromiseCtor(function (resolve) {
      try {
        pending.then(
          function (value) {
            nativeTtsAvailable = !!value;
            resolve(nativeTtsAvailable);
          },
          function () {
            nativeTtsAvailable = false;
            resolve(false);
          }
        );
      } catch (e) {
        nativeTtsAvailable = false;
        resolve(false);
      }
    });
  }

  function onSpeak(data) {
    var text = typeof data.text === "string" ? data.text.slice(0, MAX_TEXT).trim() : "";
    if (!text) return;
    var lang = typeof data.lang === "string" ? data.lang : DEFAULT_LANG;
    var rate = data.rate;
    if (!(typeof rate === "number" && rate > 0 && rate <= 2)) rate = DEFAULT_RATE;
    probeNativeTts().then(function (ok) {
      if (ok) invoke("tts_speak", { text: text, lang: lang, rate: rate });
    });
  }

  function onPing(ev) {
    var target = ev.source || w;
    var origin = ev.origin;
    probeNativeTts().then(function (ok) {
      if (!ok) return;
      try {
        target.postMessage({ type: "velunor.tts.pong" }, origin === "null" ? "*" : origin);
      } catch (e) {
        // the asking frame may be gone or navigated away
      }
    });
  }

  w.addEventListener("message", function (ev) {
    var data = ev.data;
    if (!data) return;
    var type = data.type;
    if (typeof type !== "string" || type.indexOf("velunor.tts.") !== 0) return;
    if (!isTrustedOrigin(ev.origin)) return;
    if (type === "velunor.tts.speak") {
      onSpeak(data);
    } else if (type === "velunor.tts.stop") {
      if (nativeTtsAvailable) invoke("tts_stop", {});
    } else if (type === "velunor.tts.ping") {
      onPing(ev);
    }
  });
})();

// Launcher guard: a window that lands on the platform's launcher page goes back to its own panel,
// at most a few times in a row so that it can never bounce for ever.
(function () {
  "use strict";
  var w = window;
  if (w.__VN_SCOPE_GUARD__) return;
  w.__VN_SCOPE_GUARD__ = true;

  var URLCtor = w.URL;
  var KEEP_PARAMS = ["auth", "next", "redirect", "share", "velunor_sso", "signin", "login", "ticket"];
  var LAUNCHER_ENTRY_PATHS = ["", "/", "/index.html", "/index.htm", "/home"];
  var PANEL_PATH = /^\/app\/([^\/]+)/;
  var BOUNCE_KEY = "velunor.scope.bounce";
  var BOUNCE_LIMIT = 3;
  var BOUNCE_WINDOW_MS = 15000;
  var FALLBACK_KEY = "vnb";
  var FALLBACK_LIMIT = 2;

  function isLauncherEntry(p) {
    return LAUNCHER_ENTRY_PATHS.indexOf(p) !== -1;
  }

  // Scheme, host and port; opaque origins are compared by their parts too.
  function sameOrigin(a, b) {
    return a.protocol === b.protocol && a.host === b.host;
  }

  // The address to send the window to, or "" to leave it alone. No side effects.
  function scopeTarget(start, here, ref) {
    var s, h;
    try {
      s = new URLCtor(start);
      h = new URLCtor(here);
    } catch (e) {
      return "";
    }
    if (!sameOrigin(h, s)) return "";
    var m = PANEL_PATH.exec(s.pathname);
    if (!m) return "";
    var own = "/app/" + m[1];
    if (own === "/app/browser") return "";
    var path = h.pathname;
    if (path === own || path.indexOf(own + "/") === 0) return "";
    for (var i = 0; i < KEEP_PARAMS.length; i++) {
      if (h.searchParams.has(KEEP_PARAMS[i])) return "";
    }
    if (isLauncherEntry(path)) return s.href;
    if (ref) {
      try {
        var r = new URLCtor(ref);
        if (sameOrigin(r, s) && isLauncherEntry(r.pathname)) return s.href;
      } catch (e) {
        // an unreadable referrer says nothing
      }
    }
    return "";
  }

  w.__vnScopeTarget = scopeTarget;

  try {
    if (w.self !== w.top) return;
    var start = w.__VN_PANEL_URL;
    if (typeof start !== "string" || !start) return;
    var here = String(w.location.href);
    var ref = "";
    try {
      ref = w.document.referrer ? String(w.document.referrer) : "";
    } catch (e) {
      ref = "";
    }
    var target = scopeTarget(start, here, ref);
    if (!target) return;

    var recorded = false;
    try {
      var count = 0;
      var raw = w.sessionStorage.getItem(BOUNCE_KEY);
      if (raw) {
        var rec = JSON.parse(raw);
        if (
          rec &&
          typeof rec.t === "number" &&
          Date.now() - rec.t < BOUNCE_WINDOW_MS &&
          typeof rec.n === "number"
        ) {
          count = rec.n | 0;
        }
      }
      if (count >= BOUNCE_LIMIT) return;
      w.sessionStorage.setItem(BOUNCE_KEY, JSON.stringify({ n: count + 1, t: Date.now() }));
      recorded = true;
    } catch (e) {
      recorded = false;
    }
    if (recorded) {
      w.location.replace(target);
      return;
    }

    // No usable session storage: the address itself carries the count.
    var seen = 0;
    try {
      var found = /[?&]vnb=(\d+)/.exec(here);
      if (found) seen = parseInt(found[1], 10) | 0;
    } catch (e) {
      seen = 0;
    }
    if (seen >= FALLBACK_LIMIT) return;
    try {
      var next = new URLCtor(target);
      next.searchParams.set(FALLBACK_KEY, String(seen + 1));
      w.location.replace(next.href);
    } catch (e) {
      // stay where we are
    }
  } catch (e) {
    // the guard never disturbs the page
  }
})();
