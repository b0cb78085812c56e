#!/usr/bin/env python3
"""Shell benchmarks, each beside a bare WebKitGTK window in the same run, interleaved.

  python3 bench/shell/run_bench.py [BUILD_DIR] [--calls 10000] [--rounds 3] [--starts 5]

1. Invoke round trip: bench.html makes --calls sequential calls of a trivial admitted command
   through the shell's page API (vn_shell_bench_app, the probe's "ping"), and the same number of
   bare fetch POSTs of the same shape to the same custom scheme answered by an empty handler
   (vn_bare_webview). The page is served from loopback with COOP/COEP so that it is
   cross-origin isolated and its clock resolves 20 us instead of 1 ms. "channel": the shell with
   the page served under a content policy that allows no ipc:, so that its calls take the web
   process extension's channel instead.
2. Large bodies: 8 MiB calls as a JSON text member and as raw bytes, shell (both roads) and bare.
3. Start-up: exec to the page's load event (the page posts /loaded to the loopback server),
   and the total PSS of the program and its WebKit processes one second later; for the shell,
   the bare window and MiniBrowser (when present), interleaved, fresh HOME for each run.
Only loopback is used. Needs Xvfb; figures are medians over the runs.
"""
import argparse, functools, http.server, json, os, shutil, signal, statistics, subprocess, sys
import tempfile, threading, time

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

loaded = []  # monotonic arrival times of POST /loaded
loaded_cv = threading.Condition()


class Handler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-store")
        if "policy=1" in self.path:
            self.send_header("Content-Security-Policy", "default-src 'self' 'unsafe-inline'")
        super().end_headers()

    def do_POST(self):
        n = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(n)
        if self.path.startswith("/loaded"):
            with loaded_cv:
                loaded.append(time.monotonic())
                loaded_cv.notify_all()
        self.send_response(204)
        self.end_headers()

    def log_message(self, *a):
        pass


def start_xvfb():
    r, w = os.pipe()
    p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                         pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    num = b""
    while not num.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        num += chunk
    os.close(r)
    return p, ":" + num.decode().strip()


def tree(pid):
    kids = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                kids.setdefault(ppid, []).append(int(d))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def kill_tree(proc):
    pids = tree(proc.pid)
    for p in reversed(pids):
        try:
            os.kill(p, signal.SIGTERM)
        except OSError:
            pass
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        for p in pids:
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass
        proc.wait()
    time.sleep(0.2)
    for p in pids:
        try:
            os.kill(p, signal.SIGKILL)
        except OSError:
            pass


def env_for(display, home):
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME=home + "/d", XDG_CACHE_HOME=home + "/c",
               XDG_CONFIG_HOME=home + "/cfg", NO_AT_BRIDGE="1")
    env.pop("WAYLAND_DISPLAY", None)
    return env


def invoke_run(cmd, display, marker, origin):
    home = tempfile.mkdtemp(prefix="vn-bench-")
    try:
        env = env_for(display, home)
        env["VN_PROBE_EXTRA_ORIGIN"] = origin
        out = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=600).stdout
        for line in out.splitlines():
            if line.startswith(marker):
                return json.loads(line[len(marker):])
        raise RuntimeError(f"no result from {cmd[0]}: {out[-500:]}")
    finally:
        shutil.rmtree(home, ignore_errors=True)


def start_run(cmd, display):
    home = tempfile.mkdtemp(prefix="vn-bench-")
    try:
        with loaded_cv:
            before = len(loaded)
        t0 = time.monotonic()
        proc = subprocess.Popen(cmd, env=env_for(display, home), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with loaded_cv:
            ok = loaded_cv.wait_for(lambda: len(loaded) > before, timeout=60)
            t = loaded[before] - t0 if ok else float("nan")
        time.sleep(1.0)
        mem = pss_kib(tree(proc.pid))
        kill_tree(proc)
        return t, mem
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "..", "build"))
    ap.add_argument("--calls", type=int, default=10000)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--starts", type=int, default=5)
    a = ap.parse_args()
    shell_app = os.path.join(a.build, "bench/shell/vn_shell_bench_app")
    bare_app = os.path.join(a.build, "bench/shell/vn_bare_webview")

    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=PAGES))
    port = srv.server_address[1]
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    origin = f"http://127.0.0.1:{port}"
    xvfb, display = start_xvfb()
    try:
        url = f"{origin}/bench.html?n={a.calls}"
        res = {"bare": [], "shell": [], "channel": []}
        for _ in range(a.rounds):
            res["bare"].append(invoke_run([bare_app, url, PAGES], display, "BENCH ", origin))
            res["shell"].append(invoke_run([shell_app, url, PAGES], display, "VN-REPORT ", origin))
            res["channel"].append(invoke_run([shell_app, url + "&policy=1", PAGES], display, "VN-REPORT ", origin))
        print(f"invoke round trip, {a.calls} calls x {a.rounds} runs each (median of runs)")
        med = {}
        for mode in ("bare", "shell", "channel"):
            runs = res[mode]
            med[mode] = {k: statistics.median(r[k] for r in runs) for k in ("median_ms", "p99_ms", "calls_per_s")}
            iso = all(r.get("isolated") for r in runs)
            print(f"  {mode:7s}  median {med[mode]['median_ms']:.3f} ms  p99 {med[mode]['p99_ms']:.3f} ms  "
                  f"{med[mode]['calls_per_s']:.0f} calls/s  (isolated clock: {iso})")
        print(f"  shell / bare: median x{med['shell']['median_ms'] / med['bare']['median_ms']:.3f}  "
              f"calls/s x{med['shell']['calls_per_s'] / med['bare']['calls_per_s']:.3f}")
        print(f"  channel / shell: median x{med['channel']['median_ms'] / med['shell']['median_ms']:.3f}  "
              f"calls/s x{med['channel']['calls_per_s'] / med['shell']['calls_per_s']:.3f}")

        up = {"bare": [], "shell": [], "channel": []}
        for _ in range(a.rounds):
            up["bare"].append(invoke_run([bare_app, f"{origin}/upload.html?mib=8", PAGES], display, "BENCH ", origin))
            up["shell"].append(invoke_run([shell_app, f"{origin}/upload.html?mib=8", PAGES], display, "VN-REPORT ", origin))
            up["channel"].append(invoke_run([shell_app, f"{origin}/upload.html?mib=8&policy=1", PAGES], display, "VN-REPORT ", origin))
        print(f"large bodies, 8 MiB calls, {a.rounds} runs each (medians)")
        for mode in ("bare", "shell", "channel"):
            j = statistics.median(r["json_mib_per_s"] for r in up[mode])
            r_ = statistics.median(r["raw_mib_per_s"] for r in up[mode])
            print(f"  {mode:7s}  JSON text member {j:.0f} MiB/s  raw bytes {r_:.0f} MiB/s")

        if a.starts > 0:
            page = f"{origin}/start.html"
            programs = {"shell": [shell_app, page, PAGES], "bare": [bare_app, page, PAGES]}
            if os.access(MINIBROWSER, os.X_OK):
                programs["MiniBrowser"] = [MINIBROWSER, page]
            runs = {k: [] for k in programs}
            for _ in range(a.starts):
                for name, cmd in programs.items():
                    runs[name].append(start_run(cmd, display))
            print(f"start-up, exec to load event, {a.starts} runs each (medians)")
            for name, rs in runs.items():
                t = statistics.median(r[0] for r in rs)
                m = statistics.median(r[1] for r in rs)
                print(f"  {name:11s}  {t * 1000:.0f} ms  PSS {m / 1024:.0f} MiB")
            bt = statistics.median(r[0] for r in runs["bare"])
            bm = statistics.median(r[1] for r in runs["bare"])
            st = statistics.median(r[0] for r in runs["shell"])
            sm = statistics.median(r[1] for r in runs["shell"])
            print(f"  shell / bare: time x{st / bt:.3f}  PSS x{sm / bm:.3f}")
    finally:
        xvfb.terminate()
        xvfb.wait()
        srv.shutdown()


if __name__ == "__main__":
    main()
