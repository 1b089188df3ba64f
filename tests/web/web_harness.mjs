// What the web page's browser test and its benchmark share: a real board in a scratch folder, Debian's
// chromium found on the PATH and launched headless through puppeteer-core (never a browser of its own).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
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
export class Board {
  constructor(nodes, extra = []) {
    this.extra = extra;
    this.root = ScratchFolder("frundak-browser-");
    this.config = path.join(this.root, "config");
    this.data = path.join(this.root, "data");
    fs.cpSync(path.join(source, "config"), this.config, { recursive: true });
    const ini = fs.readFileSync(path.join(this.config, "frundak.ini"), "utf8").split("\n")
      .filter((line) => !/^(pagelen|delay)=/i.test(line));
    fs.writeFileSync(path.join(this.config, "frundak.ini"), ini.concat(["pagelen=1", "delay=1", ""]).join("\n"));
    fs.writeFileSync(path.join(this.config, "frundak.tune"), "440 100\n");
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
      "--idle-login", "0", "--idle", "0", ...this.extra], { stdio: "ignore" });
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

