// The caller's page in a real browser: Debian's chromium, headless, driven by puppeteer-core (no browser
// of its own), against a real board with --web. The terminal is read through xterm.js's buffer (cells,
// colours, cursor) and a screenshot. Skipped, saying why, without chromium or puppeteer-core.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const kSkip = 77;
const source = process.env.FRUNDAK_SOURCE ?? path.resolve(import.meta.dirname ?? ".", "../..");
const host = process.env.FRUNDAK_HOST ?? "frundak-host";
const shots = process.env.FRUNDAK_SHOTS ?? os.tmpdir();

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

const chromium = Which("chromium") ?? Which("chromium-browser");
let puppeteer = null;
try {
  puppeteer = createRequire(path.join(source, "web", "package.json"))("puppeteer-core");
} catch {}
if (!chromium || !puppeteer) {
  console.log(`skipped: ${!chromium ? "no chromium on the PATH" : "no puppeteer-core in web/node_modules (npm ci)"}`);
  process.exit(kSkip);
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
async function Eventually(check, timeout = 20000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value || Date.now() > end) return value;
    await sleep(50);
  }
}

// A board in a scratch folder: a short page nobody answers, the telnet port and --web on free ports.
class Board {
  constructor(nodes) {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), "frundak-browser-"));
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
      "--idle-login", "0", "--idle", "0"], { stdio: "ignore" });
    const found = await Eventually(() => /web callers on 127\.0\.0\.1:(\d+)/.exec(this.Log().slice(skip)));
    assert.ok(found, this.Log());
    this.webPort = Number(found[1]);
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

let browser;
before(async () => {
  const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${fs.mkdtempSync(path.join(os.tmpdir(), "frundak-chromium-"))}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, protocolTimeout: 60000 });
});
after(async () => { if (browser) await browser.close(); });

async function OpenPage(board) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 720 });
  const started = Date.now();
  await page.goto(board.Url());
  return { page, started };
}

// The screen as xterm.js holds it: each row's text, and a cell's colours and the cursor on demand.
function Rows(page) {
  return page.evaluate(() => {
    const buffer = window.frundak.term.buffer.active;
    const rows = [];
    for (let y = 0; y < 25; y++) rows.push(buffer.getLine(y)?.translateToString(true) ?? "");
    return rows;
  });
}
async function WaitForText(page, text, timeout = 20000) {
  const found = await Eventually(async () => (await Rows(page)).some((row) => row.includes(text)), timeout);
  assert.ok(found, `never on the screen: ${text}\n${(await Rows(page)).join("\n")}`);
}
function Cell(page, x, y) {
  return page.evaluate((cx, cy) => {
    const cell = window.frundak.term.buffer.active.getLine(cy).getCell(cx);
    return { char: cell.getChars(), fg: cell.isFgPalette() ? cell.getFgColor() : -1,
      bg: cell.isBgPalette() ? cell.getBgColor() : -1, bold: cell.isBold() !== 0 };
  }, x, y);
}
function Cursor(page) {
  return page.evaluate(() => {
    const buffer = window.frundak.term.buffer.active;
    return { x: buffer.cursorX, y: buffer.cursorY };
  });
}
async function Find(page, text) {
  const rows = await Rows(page);
  const y = rows.findIndex((row) => row.includes(text));
  return { x: rows[y]?.indexOf(text) ?? -1, y };
}

test("the page shows the name prompt in an 80 x 25 terminal and says it is connected", async () => {
  const board = new Board(2);
  await board.Start();
  try {
    const { page, started } = await OpenPage(board);
    await WaitForText(page, "What is your name?");
    console.log(`page load to name prompt: ${Date.now() - started} ms`);
    const size = await page.evaluate(() => [window.frundak.term.cols, window.frundak.term.rows]);
    assert.deepEqual(size, [80, 25]);
    assert.equal(await page.evaluate(() => window.frundak.status()), "connected");
    const prompt = await Find(page, "What is your name?");
    const cell = await Cell(page, prompt.x, prompt.y);
    assert.equal(cell.fg, 3);  // yellow: brown made bright, as DOS shows it
    assert.ok(cell.bold);
    const cursor = await Cursor(page);
    assert.deepEqual(cursor, { x: prompt.x + "What is your name? ".length, y: prompt.y });
    await page.screenshot({ path: path.join(shots, "web-name-prompt.png") });
    await page.close();
  } finally {
    await board.Stop();
  }
});

test("a whole call: name, the sysop takes the chat (Alt-C), both type, CTRL-C, ESC, goodbye", async () => {
  const board = new Board(2);
  await board.Start();
  let sysop = null;
  try {
    const { page } = await OpenPage(board);
    await WaitForText(page, "What is your name?");
    await page.keyboard.type("Annx");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Enter");
    await WaitForText(page, "Hello, Ann.");
    const list = board.Sysop();  // the node list marks a web caller
    assert.ok(await Eventually(() => list.screen.includes("127.0.0.1 (web)")), list.screen);
    list.kill("SIGTERM");
    sysop = board.Sysop(1);
    assert.ok(await Eventually(() => sysop.screen.includes("Ann")), sysop.screen);
    await sleep(500);
    sysop.stdin.write("\x1bc");  // Alt-C: chat with the caller at the menu
    await WaitForText(page, "Ann");
    await sleep(1500);  // the chat screen's animations
    await page.keyboard.type("hi sysop");
    await WaitForText(page, "hi sysop");
    sysop.stdin.write("hello caller");
    await WaitForText(page, "hello caller");
    // The caller's own pane: the letters in the caller's colours, the cursor after them.
    const typed = await Find(page, "hi sysop");
    const cursor = await Cursor(page);
    assert.ok(cursor.y >= 0 && cursor.y < 25);
    assert.notEqual((await Cell(page, typed.x, typed.y)).fg, -1);
    await page.screenshot({ path: path.join(shots, "web-chat.png") });
    // CTRL-C reaches the board, not the browser: the caller's pane is cleared.
    await page.keyboard.down("Control");
    await page.keyboard.press("c");
    await page.keyboard.up("Control");
    assert.ok(await Eventually(async () => !(await Rows(page)).some((row) => row.includes("hi sysop"))),
      (await Rows(page)).join("\n"));
    await page.keyboard.press("Escape");  // the caller's ESC ends the chat (remoteexit is set)
    await WaitForText(page, "Your choice:", 30000);
    await page.keyboard.type("g");
    await Eventually(async () => (await page.evaluate(() => window.frundak.status())) === "closed");
    assert.equal(await page.evaluate(() => window.frundak.status()), "closed");
    assert.ok(await Eventually(() => /Node 1 ended: Ann from 127\.0\.0\.1, .*goodbye/.test(board.Log())), board.Log());
    await page.close();
  } finally {
    if (sysop) sysop.kill("SIGTERM");
    await board.Stop();
  }
});

test("past the nodes the page shows that every node is busy", async () => {
  const board = new Board(1);
  await board.Start();
  try {
    const first = await OpenPage(board);
    await WaitForText(first.page, "What is your name?");
    const second = await OpenPage(board);
    await WaitForText(second.page, "Every node is busy");
    await Eventually(async () => (await second.page.evaluate(() => window.frundak.status())).startsWith("closed"));
    assert.equal(await second.page.evaluate(() => window.frundak.status()), "closed: every node is busy");
    await first.page.close();
    await second.page.close();
  } finally {
    await board.Stop();
  }
});

test("Reconnect calls again after the board restarts", async () => {
  const board = new Board(1);
  await board.Start();
  try {
    const { page } = await OpenPage(board);
    await WaitForText(page, "What is your name?");
    await board.Stop();
    await Eventually(async () => (await page.evaluate(() => window.frundak.status())) === "closed");
    assert.equal(await page.evaluate(() => window.frundak.status()), "closed");
    await board.Start();  // the same port again
    await page.click("#reconnect");
    await WaitForText(page, "What is your name?");
    assert.equal(await page.evaluate(() => window.frundak.status()), "connected");
    await page.close();
  } finally {
    await board.Stop();
  }
});
