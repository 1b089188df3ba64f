#!/usr/bin/env python3
"""SSH callers, scripted on paramiko and OpenSSH's client against the real board: the host keys, every
way in, each refused request, the limits on callers who never log in, the busy notice, and the legacy
algorithms. Each case starts a board of its own on free ports in a fresh data folder.

Usage: ssh_calls_test.py HOST_PROGRAM PLUGIN CONFIG_FOLDER [unittest arguments]
Exits 77 (skipped) when paramiko or ssh is missing."""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import paramiko
except ImportError:
    print("skipped: paramiko is not installed (Debian: python3-paramiko)")
    sys.exit(77)
if shutil.which("ssh") is None:
    print("skipped: OpenSSH's client is not installed (Debian: openssh-client)")
    sys.exit(77)

HOST, PLUGIN, CONFIG = sys.argv[1:4]
NAME_PROMPT = b"What is your name?"
BUSY = b"Every node is busy just now."
PATIENCE = 15  # seconds for anything that should come at once, on a loaded machine
LEGACY = ["-o", "KexAlgorithms=diffie-hellman-group14-sha1", "-o", "HostKeyAlgorithms=ssh-rsa",
          "-o", "Ciphers=aes128-cbc", "-o", "MACs=hmac-sha1"]


def eventually(condition, patience=PATIENCE):
    deadline = time.monotonic() + patience
    while not condition():
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.02)
    return True


class Board:
    """frundak-host as a headless board with SSH on a free port."""

    def __init__(self, *extra, data=None):
        self.data = data or tempfile.mkdtemp(prefix="frundak-ssh-")
        self.output = open(os.path.join(self.data, "board.out"), "wb")
        self.process = subprocess.Popen(
            [HOST, "--config", CONFIG, "--data", self.data, "--plugin", PLUGIN, "--spin-ns", "0",
             "--listen", "127.0.0.1:0", "--ssh", "127.0.0.1:0", *extra],
            stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT)
        self.ssh_port = 0
        started = eventually(lambda: self._read_port() or self.process.poll() is not None)
        if not started or self.ssh_port == 0:
            raise AssertionError("the board did not start: " + self.text_output() + self.log())

    def _read_port(self):
        match = re.search(r"SSH on 127\.0\.0\.1:(\d+)", self.log())
        if match:
            self.ssh_port = int(match.group(1))
        return self.ssh_port != 0

    def log(self):
        try:
            with open(os.path.join(self.data, "frundak-host.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def text_output(self):
        with open(os.path.join(self.data, "board.out"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(PATIENCE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.output.close()


def client(port, **auth):
    ssh = paramiko.SSHClient()
    ssh.set_missing_host_key_policy(paramiko.AutoAddPolicy())
    auth.setdefault("password", "any")  # paramiko's client never tries "none" by itself
    ssh.connect("127.0.0.1", port, username=auth.pop("username", "caller"), look_for_keys=False,
                allow_agent=False, timeout=PATIENCE, banner_timeout=PATIENCE, auth_timeout=PATIENCE, **auth)
    return ssh


def read_until(channel, text, patience=PATIENCE):
    received = b""
    deadline = time.monotonic() + patience
    channel.settimeout(0.2)
    while text not in received and time.monotonic() < deadline:
        try:
            data = channel.recv(4096)
        except socket.timeout:
            continue
        if not data:
            break
        received += data
    return received


def closed_by_peer(sock, patience):
    """Whether the board closes the connection within the patience (what it sent is read out)."""
    sock.settimeout(patience)
    try:
        while sock.recv(4096):
            pass
        return True
    except socket.timeout:
        return False
    except ConnectionResetError:
        return True


class SshCase(unittest.TestCase):
    board_options = ("--nodes", "4")

    def setUp(self):
        self.board = Board(*self.board_options)
        self.addCleanup(self.board.stop)

    def shell(self, **auth):
        ssh = client(self.board.ssh_port, **auth)
        self.addCleanup(ssh.close)
        channel = ssh.get_transport().open_session()
        channel.get_pty(term="ansi", width=80, height=25)
        channel.invoke_shell()
        return ssh, channel


class HostKeys(SshCase):
    def test_are_made_private_logged_with_their_fingerprints_and_never_replaced(self):
        files = [os.path.join(self.board.data, name) for name in ("ssh_host_ed25519_key", "ssh_host_rsa_key")]
        for path in files:
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600, path)
        log = self.board.log()
        self.assertRegex(log, r"SSH host key ED25519 SHA256:\S+")
        self.assertRegex(log, r"SSH host key RSA SHA256:\S+")
        transport = paramiko.Transport(("127.0.0.1", self.board.ssh_port))
        transport.start_client(timeout=PATIENCE)
        offered = transport.get_remote_server_key()
        transport.close()
        import base64, hashlib
        fingerprint = "SHA256:" + base64.b64encode(hashlib.sha256(offered.asbytes()).digest()).decode().rstrip("=")
        self.assertIn(fingerprint, log)

        before = [open(path, "rb").read() for path in files]
        self.board.stop()
        again = Board(data=self.board.data)
        self.addCleanup(again.stop)
        self.assertEqual([open(path, "rb").read() for path in files], before)
        self.assertNotIn("Made the SSH host key", again.log()[len(log):])

    def test_a_key_the_board_cannot_read_stops_it_with_the_file_named(self):
        data = tempfile.mkdtemp(prefix="frundak-ssh-")
        with open(os.path.join(data, "ssh_host_rsa_key"), "w") as f:
            f.write("not a key\n")
        result = subprocess.run([HOST, "--config", CONFIG, "--data", data, "--plugin", PLUGIN, "--listen",
                                 "127.0.0.1:0", "--ssh", "127.0.0.1:0"], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=PATIENCE)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("ssh_host_rsa_key", result.stderr)
        self.assertIn("no private key", result.stderr)
        self.assertEqual(open(os.path.join(data, "ssh_host_rsa_key")).read(), "not a key\n")


class WaysIn(SshCase):
    def test_every_way_in_reaches_the_name_prompt(self):
        key = paramiko.Ed25519Key.from_private_key_file(os.path.join(self.board.data, "ssh_host_ed25519_key"))
        ways = {
            "no authentication": lambda t: t.auth_none("ann"),
            "a password": lambda t: t.auth_password("ann", "Secret-Word-42"),
            "keyboard-interactive": lambda t: t.auth_interactive("ann", lambda *prompts: []),
            "a public key": lambda t: t.auth_publickey("ann", key),
        }
        for how, authenticate in ways.items():
            with self.subTest(how):
                transport = paramiko.Transport(("127.0.0.1", self.board.ssh_port))
                self.addCleanup(transport.close)
                transport.start_client(timeout=PATIENCE)
                authenticate(transport)
                self.assertTrue(transport.is_authenticated())
                channel = transport.open_session()
                channel.get_pty(term="ansi")
                channel.invoke_shell()
                self.assertIn(NAME_PROMPT, read_until(channel, NAME_PROMPT))
                transport.close()
                self.assertTrue(eventually(lambda: f"SSH caller in ({how}" in self.board.log()), self.board.log())
        self.assertNotIn("Secret-Word-42", self.board.log())


class OfferedName(SshCase):
    def test_offers_a_valid_user_name_for_enter_and_lets_the_caller_type_another(self):
        cases = [  # (user name, what the prompt offers, what is typed, the name the menu greets)
            ("ann", b"(Enter for ann)", b"\r", b"Hello, ann."),
            ("ann", b"(Enter for ann)", b"   \r", b"Hello, ann."),
            ("ann", b"(Enter for ann)", b"Bob\r", b"Hello, Bob."),
            ("x" * 36, None, b"Bob\r", b"Hello, Bob."),
            ("caf\u00e9", None, b"Bob\r", b"Hello, Bob."),
            ("   ", None, b"\r", b"A name of 1 to 35 letters, please."),
        ]
        for user, offer, typed, answer in cases:
            with self.subTest(user=user, typed=typed):
                ssh, channel = self.shell(username=user)
                prompt = read_until(channel, NAME_PROMPT)
                prompt += read_until(channel, b"\x1b[", patience=0.5)  # the colour that follows
                self.assertIn(NAME_PROMPT, prompt)
                if offer is None:
                    self.assertNotIn(b"(Enter for", prompt)
                else:
                    self.assertIn(offer, prompt)
                channel.send(typed)
                self.assertIn(answer, read_until(channel, answer))
                ssh.close()


class Refusals(SshCase):
    def test_refuses_every_request_on_the_session_channel_but_a_pty_and_a_shell(self):
        refused = {
            "exec": lambda channel: channel.exec_command("ls"),
            "the subsystem sftp": lambda channel: channel.invoke_subsystem("sftp"),
            "X11": lambda channel: channel.request_x11(),
        }
        for what, request in refused.items():
            with self.subTest(what):
                ssh = client(self.board.ssh_port)
                channel = ssh.get_transport().open_session()
                # The refusal closes paramiko's channel and the node then ends the call: a loaded client
                # may read the end of the connection before it wakes for the refusal (EOFError).
                with self.assertRaises((paramiko.SSHException, EOFError)):
                    request(channel)
                ssh.close()
        log = self.board.log()
        self.assertIn("SSH: refused exec", log)
        self.assertIn("SSH: refused the subsystem sftp", log)
        self.assertNotIn("crash", log)

    def test_refuses_a_second_channel_and_forwarding_while_the_call_goes_on(self):
        ssh, channel = self.shell()
        transport = ssh.get_transport()
        self.assertIn(NAME_PROMPT, read_until(channel, NAME_PROMPT))
        refused = {
            "a second session": lambda: transport.open_session(),
            "port forwarding": lambda: transport.request_port_forward("127.0.0.1", 0),
            "a direct TCP channel": lambda: transport.open_channel("direct-tcpip", ("127.0.0.1", 22),
                                                                   ("127.0.0.1", 5000)),
        }
        for what, request in refused.items():
            with self.subTest(what):
                with self.assertRaises(paramiko.SSHException):
                    request()
        channel.send(b"Ann\r")
        self.assertIn(b"Hello, Ann.", read_until(channel, b"Hello, Ann."))

    def test_lets_a_caller_go_after_three_refused_authentications(self):
        sock = socket.create_connection(("127.0.0.1", self.board.ssh_port), timeout=PATIENCE)
        transport = paramiko.Transport(sock)
        self.addCleanup(transport.close)
        transport.start_client(timeout=PATIENCE)
        request = paramiko.Message()
        request.add_byte(paramiko.common.cMSG_SERVICE_REQUEST)
        request.add_string("ssh-userauth")
        transport._send_message(request)
        for _ in range(3):
            attempt = paramiko.Message()
            attempt.add_byte(paramiko.common.cMSG_USERAUTH_REQUEST)
            attempt.add_string("mallory")
            attempt.add_string("ssh-connection")
            attempt.add_string("hostbased")
            transport._send_message(attempt)
        self.assertTrue(eventually(lambda: not transport.is_active()))
        self.assertTrue(eventually(lambda: "refused 3 times and let go" in self.board.log()), self.board.log())


class Limits(SshCase):
    board_options = ("--nodes", "8")

    def test_closes_a_fifth_call_from_one_address_while_four_have_not_logged_in(self):
        waiting = [socket.create_connection(("127.0.0.1", self.board.ssh_port)) for _ in range(4)]
        for sock in waiting:
            self.addCleanup(sock.close)
        self.assertTrue(eventually(lambda: self.board.log().count("SSH call from") == 4), self.board.log())
        fifth = socket.create_connection(("127.0.0.1", self.board.ssh_port))
        self.addCleanup(fifth.close)
        self.assertTrue(closed_by_peer(fifth, PATIENCE))
        self.assertTrue(eventually(lambda: "have not logged in yet" in self.board.log()), self.board.log())
        # Once one of them has gone, another may come.
        waiting.pop().close()
        self.assertTrue(eventually(lambda: " ended: " in self.board.log()), self.board.log())
        ssh, channel = self.shell()
        self.assertIn(NAME_PROMPT, read_until(channel, NAME_PROMPT))

    def test_drops_a_silent_and_a_slow_client_after_twenty_seconds(self):
        silent = socket.create_connection(("127.0.0.1", self.board.ssh_port))
        slow = socket.create_connection(("127.0.0.1", self.board.ssh_port))
        self.addCleanup(silent.close)
        self.addCleanup(slow.close)
        started = time.monotonic()
        slow.sendall(b"SSH-2.0-Slow\r\n")
        for byte in b"\x00\x00\x01":  # the start of a packet, a byte every few seconds
            time.sleep(3)
            slow.sendall(bytes([byte]))
        self.assertTrue(closed_by_peer(silent, 40))
        self.assertTrue(closed_by_peer(slow, 40))
        took = time.monotonic() - started
        self.assertGreaterEqual(took, 19)
        self.assertEqual(self.board.log().count("did not log in within 20 s"), 2, self.board.log())


class Busy(SshCase):
    board_options = ("--nodes", "1")

    def test_tells_a_caller_past_the_nodes_after_the_handshake_and_closes(self):
        ssh, channel = self.shell()
        self.assertIn(NAME_PROMPT, read_until(channel, NAME_PROMPT))
        second, busy = self.shell()
        said = read_until(busy, b"call again", patience=PATIENCE)
        self.assertIn(BUSY, said)
        self.assertTrue(eventually(lambda: busy.closed))
        self.assertTrue(eventually(lambda: "told every node is busy" in self.board.log()), self.board.log())
        channel.send(b"Ann\r")  # the first caller's call goes on
        self.assertIn(b"Hello, Ann.", read_until(channel, b"Hello, Ann."))


def openssh(port, *options):
    """OpenSSH's client without a pty, its input left open: what it printed until the name prompt (or
    its end), and whether it was still connected then."""
    process = subprocess.Popen(
        ["ssh", "-T", "-p", str(port), "-F", "/dev/null", "-o", "StrictHostKeyChecking=no", "-o",
         "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o", "ConnectTimeout=10", *options,
         "127.0.0.1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.set_blocking(process.stdout.fileno(), False)
    printed = b""
    deadline = time.monotonic() + PATIENCE
    while NAME_PROMPT not in printed and process.poll() is None and time.monotonic() < deadline:
        printed += process.stdout.read() or b""
        time.sleep(0.05)
    connected = process.poll() is None
    process.kill()
    _, errors = process.communicate()
    return printed, connected, errors


class Legacy(unittest.TestCase):
    def test_refuses_an_old_client_unless_the_legacy_algorithms_are_on(self):
        for extra, served in (((), False), (("--ssh-legacy",), True)):
            with self.subTest(legacy=served):
                board = Board(*extra)
                self.addCleanup(board.stop)
                printed, connected, errors = openssh(board.ssh_port, *LEGACY)
                if served:
                    self.assertIn(NAME_PROMPT, printed, errors)
                else:
                    self.assertFalse(connected)
                    self.assertNotIn(NAME_PROMPT, printed)
                    self.assertIn(b"no matching", errors)
                board.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
