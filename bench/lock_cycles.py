#!/usr/bin/env python3
"""Memory over lock/unlock cycles of the real program.

Starts the Release program as tests/host/tst_unlock_road.cpp does (a D-Bus session and a keyring
of its own, a private home, the offscreen platform, the test-only window-driver plug-in on a
local socket), sets up a vault, imports a backup file of ITEMS items through the window, and
then locks (the window hidden and shown) and unlocks (the password typed, Return) the vault
CYCLES times, waiting for the vault screen each time, and opens the generator and settings tabs
before the vault tab again. After the cycles named by --report it
prints the program's VmRSS, its open file descriptors and its threads.

Each unlock derives the key (about 0.4 s), so 400 cycles take minutes: a bench, never a test.

  bench/lock_cycles.py [--build DIR] [--cycles 400] [--report 10,50,150,400] [--items 60]
                       [--tab NAME ...] [--dwell SECONDS] [--command DRIVER-COMMAND ...]
                       [--env NAME=VALUE ...] [--wrap 'heaptrack -o FILE' --kill]

DIR is a build folder holding bin/drennvale and tests/plugins (default: build of this checkout).
Extra environment for the program (e.g. MALLOC_ARENA_MAX=2) is passed with --env NAME=VALUE.
"""

import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

PASSWORD = "Quartz-Harbour-71-Lantern!"
FILE_PASSWORD = "Bench-Backup-Lantern-42!"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Driver:
    def __init__(self, path, process):
        self.process = process
        deadline = time.time() + 60
        while True:
            if process.poll() is not None:
                sys.exit("lock_cycles: the program ended before its window came up")
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.time() > deadline:
                    sys.exit("lock_cycles: the window driver did not answer")
                time.sleep(0.2)
        self.buffer = b""

    def ask(self, line, timeout=30):
        self.sock.sendall(line.encode() + b"\n")
        self.sock.settimeout(timeout)
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                sys.exit("lock_cycles: the program closed the driver's socket")
            self.buffer += chunk
        reply, self.buffer = self.buffer.split(b"\n", 1)
        return reply.decode().strip()

    def ok(self, line):
        reply = self.ask(line)
        if not reply.startswith("ok"):
            sys.exit(f"lock_cycles: {line.split(' ')[0]}: {reply}")
        return reply[3:]

    def wait_for(self, test, timeout=60, what="a state"):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if test():
                return
            time.sleep(0.05)
        sys.exit(f"lock_cycles: waited in vain for {what}; screens: {self.ask('screens')}")

    def screens(self):
        return self.ask("screens")[3:].split(",")

    def wait_for_screen(self, screen, timeout=60):
        self.wait_for(lambda: screen in self.screens(), timeout, screen)

    def views(self):
        reply = self.ask("targets")
        return json.loads(reply[3:]).get("views", []) if reply.startswith("ok ") else []


def write_backup(path, count):
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

    items = []
    for i in range(count):
        title = f"Bench Login {i:03d}"
        payload = {"title": title, "username": f"user{i}@example.org", "password": f"K7#mv-Lq2!pz{i}",
                   "url": f"https://site{i}.example.org", "notes": "note " * 20}
        items.append({"id": f"bench-login-{i}", "title": title, "category_type": "credential",
                      "color": 4283215859, "created_at": 1000 + i, "updated_at": 2000 + i, "deleted": 0,
                      "payload": json.dumps(payload)})
    inner = json.dumps({"version": 3, "items": items}).encode()
    iterations = 100000
    salt, nonce = os.urandom(32), os.urandom(12)
    key = PBKDF2HMAC(hashes.SHA256(), 32, salt, iterations).derive(FILE_PASSWORD.encode())
    sealed = AESGCM(key).encrypt(nonce, inner, None)
    b64 = lambda data: base64.b64encode(data).decode()
    outer = {"version": 3, "kdf_iterations": iterations, "salt": b64(salt), "nonce": b64(nonce),
             "mac": b64(sealed[-16:]), "ciphertext": b64(sealed[:-16])}
    with open(path, "w") as file:
        json.dump(outer, file)
    return [item["title"] for item in items]


def program_pid(root_pid):
    """The drennvale process under dbus-run-session (with-keyring execs it)."""
    pending = [root_pid]
    while pending:
        pid = pending.pop()
        try:
            with open(f"/proc/{pid}/comm") as file:
                if file.read().strip() == "drennvale":
                    return pid
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/children") as file:
                    pending += [int(child) for child in file.read().split()]
        except OSError:
            continue
    return None


def usage(pid):
    status = {}
    with open(f"/proc/{pid}/status") as file:
        for line in file:
            name, _, value = line.partition(":")
            status[name] = value.strip()
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    return int(status["VmRSS"].split()[0]), fds, int(status["Threads"])


def set_up(driver, backup, titles):
    driver.wait_for_screen("OnboardingScreen", 120)
    driver.ok("click Skip")
    driver.wait_for_screen("AuthScreen")
    driver.ok("type 0 " + PASSWORD)
    driver.ok("type 1 " + PASSWORD)
    driver.ok("enter 1")
    driver.wait_for_screen("RecoveryKeyDisplayScreen", 120)
    driver.ok("click RecoveryKeyCard")
    driver.ok("click I HAVE SAVED IT SECURELY")
    driver.wait_for(lambda: driver.ask("click I saved it, continue") == "ok", 20, "the recovery key's confirmation")
    driver.wait_for_screen("MainScreen")
    if not titles:
        return
    driver.wait_for(lambda: driver.ask("click Settings") == "ok" and driver.ask("click Import Vault") == "ok", 60,
                    "the Import Vault row")
    driver.wait_for(lambda: "QFileDialog" in driver.views(), 60, "the file dialog")
    driver.ok(f"file {backup} {backup}.saved")
    driver.wait_for(lambda: "PasswordInputPage" in driver.views(), 60, "the backup's password page")
    driver.ok("type 0 " + FILE_PASSWORD)
    driver.ok("enter 0")
    time.sleep(1)

    def imported():
        if driver.ask("click Vault") != "ok":
            return False
        reply = driver.ask("rows")
        return reply.startswith("ok ") and titles[0] in json.loads(reply[3:])

    driver.wait_for(imported, 120, "the imported items in the vault list")


def cycle(driver, options):
    driver.ok("hide")
    driver.ok("show")
    driver.wait_for_screen("AuthScreen")
    driver.ok("type 0 " + PASSWORD)
    driver.ok("enter 0")
    driver.wait_for_screen("MainScreen")
    # The list has loaded once its rows are there.
    driver.wait_for(lambda: driver.ask("rows") != "ok []", 30, "the vault list's rows")
    for tab in options.tabs:
        driver.wait_for(lambda: driver.ask("click " + tab) == "ok", 10, "the tab " + tab)
        time.sleep(0.3)
    if options.tabs:
        driver.ok("click Vault")
    time.sleep(options.dwell)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--cycles", type=int, default=400)
    parser.add_argument("--report", default="10,50,150,400")
    parser.add_argument("--items", type=int, default=60)
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--tab", dest="tabs", action="append", default=[],
                        help="a tab (Generator, Settings) opened after each unlock, before the vault tab again")
    parser.add_argument("--wrap", default="", help="a command the program runs under (e.g. 'heaptrack -o FILE')")
    parser.add_argument("--kill", action="store_true",
                        help="the program killed after the last cycle, so that a heap profiler sees what it held")
    parser.add_argument("--dwell", type=float, default=0, help="seconds the vault stays open after each unlock")
    parser.add_argument("--command", action="append", default=[],
                        help="a driver command whose reply is printed with each report")
    options = parser.parse_args()
    if options.tabs is None:
        options.tabs = ["Generator", "Settings"]
    options.tabs = [tab for tab in options.tabs if tab != "none"]
    reports = sorted({int(n) for n in options.report.split(",")} | {options.cycles})
    program = os.path.join(options.build, "bin", "drennvale")
    plugins = os.path.join(options.build, "tests", "plugins")
    if not os.path.exists(program) or not os.path.exists(os.path.join(plugins, "generic")):
        sys.exit(f"lock_cycles: {program} or {plugins}/generic is missing")

    sandbox = tempfile.mkdtemp(prefix="lock-cycles-")
    os.chmod(sandbox, 0o700)
    folders = {name: os.path.join(sandbox, name) for name in ("home", "config", "data", "cache", "runtime")}
    for folder in folders.values():
        os.makedirs(folder)
    os.chmod(folders["runtime"], 0o700)
    socket_path = os.path.join(folders["runtime"], "driver")
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.update(QT_QPA_PLATFORM="offscreen", QT_PLUGIN_PATH=plugins,
               QT_QPA_GENERIC_PLUGINS="drennvalewindowdriver:" + socket_path, HOME=folders["home"],
               XDG_CONFIG_HOME=folders["config"], XDG_DATA_HOME=folders["data"], XDG_CACHE_HOME=folders["cache"],
               XDG_RUNTIME_DIR=folders["runtime"])
    for pair in options.env:
        name, _, value = pair.partition("=")
        env[name] = value
    backup = os.path.join(sandbox, "bench-backup.json")
    titles = write_backup(backup, options.items) if options.items > 0 else []

    log = open(os.path.join(sandbox, "program.log"), "w")
    process = subprocess.Popen(["dbus-run-session", "--", os.path.join(ROOT, "scripts", "with-keyring"),
                                *options.wrap.split(), program],
                               env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        driver = Driver(socket_path, process)
        set_up(driver, backup, titles)
        pid = program_pid(process.pid)
        rss, fds, threads = usage(pid)
        print(f"lock_cycles: set up, {options.items} items: rss {rss / 1024:.1f} MB, {fds} fds, {threads} threads",
              flush=True)
        started = time.time()
        first = None
        for n in range(1, options.cycles + 1):
            cycle(driver, options)
            if n in reports:
                time.sleep(0.5)
                rss, fds, threads = usage(pid)
                first = first or (n, rss)
                extra = "".join(f" | {c}: {driver.ask(c)}" for c in options.command)
                print(f"lock_cycles: after {n:4d} cycles: rss {rss / 1024:7.1f} MB, {fds} fds, {threads} threads, "
                      f"{time.time() - started:.0f} s{extra}", flush=True)
        if first and first[0] != options.cycles:
            print(f"lock_cycles: rss grew {(rss - first[1]) / 1024:.1f} MB from cycle {first[0]} to "
                  f"{options.cycles}", flush=True)
        if options.kill:
            os.kill(pid, 9)
        else:
            driver.ok("quit")
        process.wait(60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        log.close()
        shutil.rmtree(sandbox, ignore_errors=True)


if __name__ == "__main__":
    main()
