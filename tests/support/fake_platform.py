#!/usr/bin/env python3
"""A scriptable stand-in for the platform's servers, over HTTPS on loopback. Stdlib only.

  fake_platform.py --cert server.pem --key server.key [--host 127.0.0.1] [--port 0]
                   [--ready-file PATH] [--static DIR]... [--log FILE] [--routes FILE]

--port 0 picks a free port; once listening, the port is written (decimal, newline) to
--ready-file (written to PATH.tmp, then renamed, so a reader never sees half of it).

Routes: {"<path>": [response, ...]} keyed by the request path without its query, for any
method. A list is served in order and its last response repeats. A response is an object:
  status     200 by default (302 when only "redirect" is given)
  headers    {"Name": "value"} added to the reply (Content-Length is always set by the server)
  body       reply text (UTF-8)
  json       a JSON value sent compact as the body with Content-Type application/json
  delay_ms   wait this long before sending anything
  hang_body  send the head, announcing one byte more than the body, then never finish
             (the connection is held until the server stops)
  redirect   Location of a redirect

Control routes (never recorded):
  POST /__fake/routes    JSON object of routes, merged into the current ones
  POST /__fake/reset     drop all routes and recorded requests
  GET  /__fake/requests  the recorded requests as a JSON list

A recorded request: {"method", "path" (with query), "headers": [[name, value], ...] in the
order received, "body" (text)}. --log appends each one as a JSON line.

Unscripted GET with --static DIR: the path (query dropped, percent-decoding applied) names a
file under DIR; "/" names DIR/index.html; any other path ending in "/", a missing file or a
path leaving DIR is 404. With several --static the first DIR that holds the file serves it. Everything else unscripted is 404. SIGTERM stops the server cleanly.
"""

import argparse
import json
import mimetypes
import os
import signal
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self, log_path):
        self.lock = threading.Lock()
        self.routes = {}  # path -> {"responses": [...], "next": int}
        self.requests = []
        self.log_path = log_path
        self.stopping = threading.Event()

    def set_routes(self, routes):
        if not isinstance(routes, dict):
            raise ValueError("routes must be a JSON object")
        with self.lock:
            for path, responses in routes.items():
                if isinstance(responses, dict):
                    responses = [responses]
                if not isinstance(responses, list) or not all(isinstance(r, dict) for r in responses):
                    raise ValueError("route %r needs a list of response objects" % path)
                self.routes[path] = {"responses": responses, "next": 0}

    def reset(self):
        with self.lock:
            self.routes = {}
            self.requests = []

    def take_response(self, path):
        with self.lock:
            route = self.routes.get(path)
            if route is None or not route["responses"]:
                return None
            i = min(route["next"], len(route["responses"]) - 1)
            route["next"] = i + 1
            return route["responses"][i]

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)
            if self.log_path:
                with open(self.log_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def recorded(self):
        with self.lock:
            return list(self.requests)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fake-platform"
    sys_version = ""

    def log_message(self, fmt, *args):  # quiet; the log file is the record
        pass

    def _read_body(self):
        length = self.headers.get("Content-Length")
        if length is not None:
            n = int(length)
            return self.rfile.read(n) if n > 0 else b""
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return b""

    def _send(self, status, body=b"", headers=None, hang=False):
        self.send_response(status)
        names = set()
        for name, value in (headers or {}).items():
            if name.lower() == "content-length":
                continue
            names.add(name.lower())
            self.send_header(name, str(value))
        self.send_header("Content-Length", str(len(body) + (1 if hang else 0)))
        self.end_headers()
        if body:
            self.wfile.write(body)
        self.wfile.flush()
        if hang:
            self.server.state.stopping.wait()
            self.close_connection = True

    def _json(self, status, value):
        self._send(status, json.dumps(value, separators=(",", ":")).encode(),
                   {"Content-Type": "application/json"})

    def _handle(self):
        state = self.server.state
        body = self._read_body()
        split = urllib.parse.urlsplit(self.path)
        path = split.path

        if path.startswith("/__fake/"):
            try:
                if path == "/__fake/routes" and self.command == "POST":
                    state.set_routes(json.loads(body.decode("utf-8")))
                    return self._json(200, {"ok": True})
                if path == "/__fake/reset" and self.command == "POST":
                    state.reset()
                    return self._json(200, {"ok": True})
                if path == "/__fake/requests" and self.command == "GET":
                    return self._json(200, state.recorded())
            except (ValueError, UnicodeDecodeError) as e:
                return self._json(400, {"error": str(e)})
            return self._json(404, {"error": "unknown control route"})

        state.record({
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
        })

        response = state.take_response(path)
        if response is None:
            if self.command == "GET" and self.server.static_dirs:
                return self._serve_static(path)
            return self._send(404, b"not found", {"Content-Type": "text/plain"})

        delay = response.get("delay_ms", 0)
        if delay:
            if state.stopping.wait(delay / 1000.0):
                self.close_connection = True
                return
        headers = dict(response.get("headers") or {})
        status = response.get("status")
        if "redirect" in response:
            headers["Location"] = response["redirect"]
            status = status or 302
        status = status or 200
        if "json" in response:
            payload = json.dumps(response["json"], separators=(",", ":")).encode()
            headers.setdefault("Content-Type", "application/json")
        else:
            payload = str(response.get("body", "")).encode("utf-8")
        self._send(status, payload, headers, hang=bool(response.get("hang_body")))

    def _serve_static(self, path):
        rel = urllib.parse.unquote(path)
        if rel == "/":
            rel = "/index.html"
        if rel.endswith("/"):
            return self._send(404, b"not found", {"Content-Type": "text/plain"})
        full = None
        for static_dir in self.server.static_dirs:
            root = os.path.realpath(static_dir)
            candidate = os.path.realpath(os.path.join(root, rel.lstrip("/")))
            if candidate.startswith(root + os.sep) and os.path.isfile(candidate):
                full = candidate
                break
        if full is None:
            return self._send(404, b"not found", {"Content-Type": "text/plain"})
        with open(full, "rb") as f:
            data = f.read()
        ctype = mimetypes.guess_type(full)[0] or "application/octet-stream"
        self._send(200, data, {"Content-Type": ctype})

    def do_GET(self):
        self._guarded()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = do_GET

    def _guarded(self):
        try:
            self._handle()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout):
            self.close_connection = True


class Server(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, addr, family, ctx, state, static_dirs):
        self.address_family = family
        self.ctx = ctx
        self.state = state
        self.static_dirs = static_dirs
        super().__init__(addr, Handler)

    def get_request(self):
        sock, addr = self.socket.accept()
        # The handshake happens in the request's own thread, so a silent client blocks nobody.
        return self.ctx.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

    def finish_request(self, request, client_address):
        try:
            request.settimeout(30)
            request.do_handshake()
            request.settimeout(None)
        except (ssl.SSLError, OSError):
            return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass


def main():
    p = argparse.ArgumentParser(description="fake platform over HTTPS")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--ready-file")
    p.add_argument("--static", action="append", default=[])
    p.add_argument("--log")
    p.add_argument("--routes")
    args = p.parse_args()

    state = State(args.log)
    if args.routes:
        with open(args.routes, encoding="utf-8") as f:
            state.set_routes(json.load(f))

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    server = Server((args.host, args.port), family, ctx, state, args.static)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1})
    thread.start()
    if args.ready_file:
        tmp = args.ready_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % server.server_address[1])
        os.replace(tmp, args.ready_file)

    while not stop.wait(0.2):
        pass
    state.stopping.set()  # releases hung bodies and pending delays
    server.shutdown()
    server.server_close()
    thread.join()
    return 0


if __name__ == "__main__":
    sys.exit(main())
