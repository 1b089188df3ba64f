// What the web page's browser test and its benchmark share: a real board in a scratch folder, Debian's
// chromium found on the PATH and launched headless through puppeteer-core (never a browser of its own).
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

export const kSkip = 77;
export const source = process.env.FRUNDAK_SOURCE ?? path.resolve(import.meta.dirname ?? ".", "../..");
export const host = process.env.FRUNDAK_HOST ?? "frundak-host";

function Which(program) {
  for (const folder of (process.env.PATH ?? "").split(":")) {
    const candidate = path.join(folder, program);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

export const chromium = Which("chromium") ?? Which("chromium-browser");
export let puppeteer = null;
try {
  puppeteer = createRequire(path.join(source, "web", "package.json"))("puppeteer-core");
} catch {}
// Exits with kSkip, saying why, when there is no browser to drive.
export function SkipWithoutBrowser() {
  if (chromium && puppeteer) return;
  console.log(`skipped: ${!chromium ? "no chromium on the PATH" : "no puppeteer-core in web/node_modules (npm ci)"}`);
  process.exit(kSkip);
}

// chromium keeps a Unix socket in a folder of its own under TMPDIR, and gives up when that path is longer
// than a socket's address takes (107 bytes): under a long TMPDIR it gets a short one of its own.
function ChromiumTemp() {
  if (os.tmpdir().length <= 48) return os.tmpdir();
  for (const base of ["/tmp", "/dev/shm"]) {
    try {
      return fs.mkdtempSync(path.join(base, "frundak-"));
    } catch {}
  }
  return os.tmpdir();
}

// A scratch folder whose paths a Unix socket's address can hold (a board's run folder keeps the nodes'
// sockets): under TMPDIR, or under /tmp where TMPDIR is long.
function ScratchFolder(prefix) {
  const bases = os.tmpdir().length <= 48 ? [os.tmpdir()] : ["/tmp", "/dev/shm", os.tmpdir()];
  for (const base of bases) {
    try {
      return fs.mkdtempSync(path.join(base, prefix));
    } catch {}
  }
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// The browser's profile and its own temporary folder go when it does.
export async function LaunchBrowser(extra = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "frundak-chromium-"));
  const temp = ChromiumTemp();
  const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`, ...extra];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, protocolTimeout: 60000,
    env: { ...process.env, TMPDIR: temp } });
  browser.process()?.once("exit", () => {
    for (const folder of [profile, temp === os.tmpdir() ? null : temp]) {
      if (folder) fs.rmSync(folder, { recursive: true, force: true });
    }
  });
  return browser;
}

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
export async function Eventually(check, timeout = 20000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value || Date.now() > end) return value;
    await sleep(50);
  }
}

// A board in a scratch folder: a short page nobody answers, the telnet port and --web on free ports.
// `env`: what the board's environment adds; `ini`: frundak.ini's keys that differ, `tune`: the page tune.
export class Board {
  constructor(nodes, extra = [], { env = {}, ini = {}, tune = "440 100\n" } = {}) {
    this.extra = extra;
    this.env = env;
    this.root = ScratchFolder("frundak-browser-");
    this.config = path.join(this.root, "config");
    this.data = path.join(this.root, "data");
    fs.cpSync(path.join(source, "config"), this.config, { recursive: true });
    const keys = { pagelen: "1", delay: "1", ...ini };
    const lines = fs.readFileSync(path.join(this.config, "frundak.ini"), "utf8").split("\n")
      .filter((line) => !Object.hasOwn(keys, line.split("=")[0].trim().toLowerCase()));
    const added = Object.entries(keys).map(([key, value]) => `${key}=${value}`);
    fs.writeFileSync(path.join(this.config, "frundak.ini"), lines.concat(added, [""]).join("\n"));
    fs.writeFileSync(path.join(this.config, "frundak.tune"), tune);
    fs.mkdirSync(this.data);
    this.nodes = nodes;
    this.webPort = 0;
  }
  Log() {
    try { return fs.readFileSync(path.join(this.data, "frundak-host.log"), "utf8"); } catch { return ""; }
  }
  async Start() {
    const skip = this.Log().length;
    this.process = spawn(host, ["--config", this.config, "--data", this.data, "--listen", "127.0.0.1:0",
      "--web", `127.0.0.1:${this.webPort}`, "--nodes", String(this.nodes), "--spin-ns", "0",
      "--idle-login", "0", "--idle", "0", ...this.extra], { stdio: "ignore", env: { ...process.env, ...this.env } });
    const found = await Eventually(() => / on 127\.0\.0\.1:(\d+), .*web callers on 127\.0\.0\.1:(\d+)/.exec(this.Log().slice(skip)));
    assert.ok(found, this.Log());
    this.port = Number(found[1]);
    this.webPort = Number(found[2]);
    await Eventually(() => this.Log().slice(skip).includes("The board is up"));
  }
  async Stop() {
    if (!this.process || this.process.exitCode !== null) return;
    const ended = new Promise((done) => this.process.once("exit", done));
    this.process.kill("SIGTERM");
    await ended;
  }
  Url() { return `http://127.0.0.1:${this.webPort}/`; }
  // A sysop account, made as a sysop makes one: sysop-passwd reading the password from standard input.
  Account(name, password) {
    execFileSync(host, ["--config", this.config, "--data", this.data, "sysop-passwd", name],
      { input: `${password}\n`, stdio: ["pipe", "ignore", "pipe"], timeout: 60000 });
  }
  // A sysop console (attached to `node`, else at the node list) on a pseudo-terminal of 80 x 25, which
  // script(1) gives it.
  Sysop(node) {
    const attach = node ? `--node ${node} ` : "";
    const command = `stty cols 80 rows 25; exec ${host} sysop ${attach}--run ${path.join(this.data, "run")}`;
    const sysop = spawn("script", ["-qfec", command, "/dev/null"], { env: { ...process.env, TERM: "xterm" } });
    sysop.screen = "";
    sysop.stdout.on("data", (bytes) => { sysop.screen += bytes.toString("latin1"); });
    return sysop;
  }
}


// A telnet caller of a board: its telnet commands left out, the ANSI probe answered, the rest of its
// bytes kept as they came (`bytes`), for the caller's screen model.
export function TelnetCall(port) {
  const call = { bytes: [], socket: net.connect(port, "127.0.0.1") };
  let command = 0;  // bytes of a telnet command still to skip
  let sub = false;
  let probes = 0;
  call.socket.on("data", (chunk) => {
    for (let i = 0; i < chunk.length; i++) {
      const byte = chunk[i];
      if (sub) { if (byte === 240 && chunk[i - 1] === 255) sub = false; continue; }
      if (command > 0) { command--; if (command === 1 && byte === 250) { sub = true; command = 0; } continue; }
      if (byte === 255) { command = 2; continue; }
      call.bytes.push(byte);
    }
    const asked = Buffer.from(call.bytes).toString("latin1").split("\x1b[6n").length - 1;
    for (; probes < asked; probes++) call.socket.write("\x1b[1;1R");
  });
  call.socket.on("error", () => {});
  call.Text = () => Buffer.from(call.bytes).toString("latin1");
  call.Type = (text) => call.socket.write(Buffer.from(text, "latin1"));
  return call;
}

// The telnet caller's screen model of these bytes (tests/web/screen_cells.cpp): the cursor, and each
// cell's character, PC colour and background.
export function Model(bytes) {
  return JSON.parse(execFileSync(process.env.FRUNDAK_SCREEN_CELLS, { input: Buffer.from(bytes) }).toString());
}

// A page's 80 x 25 xterm.js screen (window[name].term) in the model's terms: a bold palette colour 0..7
// is drawn bright, a bold default colour is not, a background 8..15 is bright.
export function PageScreen(page, name) {
  return page.evaluate((owner) => {
    const kAnsiToPc = [0, 4, 2, 6, 1, 5, 3, 7];
    const Pc = (index) => (index < 8 ? kAnsiToPc[index] : kAnsiToPc[index - 8] + 8);
    const buffer = window[owner].term.buffer.active;
    const rows = [];
    for (let y = 0; y < 25; y++) {
      const line = buffer.getLine(y);
      const row = [];
      for (let x = 0; x < 80; x++) {
        const cell = line.getCell(x);
        let fg = cell.isFgDefault() ? 7 : -1;
        if (cell.isFgPalette()) fg = Pc(cell.getFgColor()) | (cell.isBold() && cell.getFgColor() < 8 ? 8 : 0);
        let bg = cell.isBgDefault() ? 0 : -1;
        if (cell.isBgPalette()) bg = Pc(cell.getBgColor());
        if (cell.isInverse()) [fg, bg] = [bg, fg];
        row.push([cell.getChars() || " ", fg, bg]);
      }
      rows.push(row);
    }
    return { cursor: [buffer.cursorX, buffer.cursorY], rows };
  }, name);
}

// Where a page's screen and the model differ, cell by cell (a blank shows its background only), and
// the cursor; `rows` (1-based) limits the comparison.
export function Differences(shown, model, rows = [1, 25]) {
  const found = [];
  for (let y = rows[0] - 1; y < rows[1]; y++) {
    for (let x = 0; x < 80; x++) {
      const [char, fg, bg] = shown.rows[y][x];
      const [modelChar, modelFg, modelBg] = model.rows[y][x];
      if (char !== modelChar || bg !== modelBg || (char !== " " && fg !== modelFg))
        found.push(`column ${x + 1}, row ${y + 1}: the page "${char}" ${fg} on ${bg}, the model "${modelChar}" ${modelFg} on ${modelBg}`);
    }
  }
  if (shown.cursor.join() !== model.cursor.join()) found.push(`the cursor: the page ${shown.cursor}, the model ${model.cursor}`);
  return found;
}

// A proxy on a free port of 127.0.0.1 in front of the board's web port, as nginx is in front of it: each
// request head (up to its last header line, that line's CRLF kept) goes on as `Rewrite` makes it; with
// `once` only a connection's first, and all after it passes as it came. Cut() ends every connection at
// once, as a line lost.
export async function HeadProxy(port, Rewrite, { once = false } = {}) {
  const open = new Set();
  const server = net.createServer((client) => {
    const upstream = net.connect(port, "127.0.0.1");
    open.add(client);
    open.add(upstream);
    let head = Buffer.alloc(0);
    client.on("data", (chunk) => {
      if (head === null) { upstream.write(chunk); return; }
      head = Buffer.concat([head, chunk]);
      const end = head.indexOf("\r\n\r\n");
      if (end < 0) return;
      upstream.write(Rewrite(head.subarray(0, end + 2).toString("latin1")) + "\r\n");
      upstream.write(head.subarray(end + 4));
      head = once ? null : Buffer.alloc(0);
    });
    upstream.on("data", (chunk) => client.write(chunk));
    for (const [one, other] of [[client, upstream], [upstream, client]]) {
      one.on("end", () => other.end());
      one.on("error", () => other.destroy());
      one.on("close", () => { open.delete(one); other.destroy(); });
    }
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return {
    port: server.address().port,
    Cut: () => { for (const socket of open) socket.resetAndDestroy(); },
    Close: () => { server.close(); for (const socket of open) socket.destroy(); },
  };
}
