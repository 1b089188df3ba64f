"""A real board for the web tests: frundak-host with the real plug-in, its telnet port and --web both on
free ports of 127.0.0.1, in a scratch folder with a configuration whose page is short. Started and
stopped by the test itself."""

import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

HOST = os.environ.get("FRUNDAK_HOST", "frundak-host")
SOURCE = os.environ.get("FRUNDAK_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))

# The page plays once, briefly, and nobody answers it: the caller is offered the message at once.
TEST_INI = {"pagelen": "1", "delay": "1", "msg": "Leave a message? (Y/N)", "reason": "Why do you page?"}


def Eventually(check, timeout=20.0, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(step)
    return check()


class WebBoard:
    def __init__(self, nodes=2, extra=(), web="127.0.0.1:0", root=None):
        self.root = root or tempfile.mkdtemp(prefix="frundak-web-")
        self.config = os.path.join(self.root, "config")
        self.data = os.path.join(self.root, "data")
        if not os.path.isdir(self.config):
            shutil.copytree(os.path.join(SOURCE, "config"), self.config)
            lines = []
            with open(os.path.join(self.config, "frundak.ini"), encoding="utf-8") as ini:
                for line in ini:
                    key = line.split("=", 1)[0].strip().lower()
                    if key not in TEST_INI:
                        lines.append(line)
            lines += ["%s=%s\n" % item for item in TEST_INI.items()]
            with open(os.path.join(self.config, "frundak.ini"), "w", encoding="utf-8") as ini:
                ini.writelines(lines)
            with open(os.path.join(self.config, "frundak.tune"), "w", encoding="utf-8") as tune:
                tune.write("440 100\n")
        os.makedirs(self.data, exist_ok=True)
        self.args = [HOST, "--config", self.config, "--data", self.data, "--listen", "127.0.0.1:0",
                     "--web", web, "--nodes", str(nodes), "--spin-ns", "0", "--idle-login", "0",
                     "--idle", "0"] + list(extra)
        self.process = None
        self.Start()

    def Start(self):
        skip = len(self.Log())
        self.process = subprocess.Popen(self.args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        found = Eventually(lambda: re.search(r" on 127\.0\.0\.1:(\d+), .*web callers on 127\.0\.0\.1:(\d+)",
                                             self.Log()[skip:]))
        if not found:
            raise RuntimeError("the board did not start: " + self.Log())
        self.port, self.webPort = int(found.group(1)), int(found.group(2))
        Eventually(lambda: "The board is up" in self.Log()[skip:])

    def Log(self):
        try:
            with open(os.path.join(self.data, "frundak-host.log"), encoding="utf-8", errors="replace") as log:
                return log.read()
        except FileNotFoundError:
            return ""

    def Url(self, path="/ws"):
        return "ws://127.0.0.1:%d%s" % (self.webPort, path)

    def Origin(self):
        return "http://127.0.0.1:%d" % self.webPort

    def Stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(30)
        self.process = None

    def Close(self):
        self.Stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def Messages(self):
        return subprocess.run([HOST, "--data", self.data, "messages"], capture_output=True, text=True,
                              timeout=30).stdout

    def Raw(self):
        """A plain TCP connection to the web port."""
        connection = socket.create_connection(("127.0.0.1", self.webPort), timeout=15)
        return connection
