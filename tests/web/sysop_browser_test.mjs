// The sysop's page in a real browser: Debian's chromium, headless, driven by puppeteer-core, on a desktop
// and in chromium's emulation of a phone (its viewport, touch, device scale, held upright and sideways),
// with the page's service worker and a push delivered to it through DevTools. The board's side of the page
// is started in BoardSide() below, the one place that knows what serves /sysop: today the stand-in
// tests/web/sysop_standin.py, which speaks docs/sysop-page.md and records what the page sent. The screen
// is read through xterm.js's buffer (characters, colours as drawn, the cursor).
// Run: node sysop_browser_test.mjs [desktop | phone | push]; skipped (77), saying why, without chromium,
// puppeteer-core, python3-websockets or the gathered page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

import { Eventually, SkipWithoutBrowser, kSkip, source } from "./web_harness.mjs";
import { BrowserGroups, Clean, LogIn, OpenSysopPage, Rows, ServiceWorker, WaitForText, kPhone, kSysop, kWrong } from "./sysop_page_harness.mjs";

SkipWithoutBrowser();
const group = process.argv[2] ?? "all";
const shots = process.env.FRUNDAK_SHOTS ?? os.tmpdir();
fs.mkdirSync(shots, { recursive: true });
const pageFolder = process.env.FRUNDAK_SYSOP_PAGE ?? path.join(source, "build", "web", "page", "sysop");
if (!fs.existsSync(path.join(pageFolder, "sysop.html"))) {
  console.log(`skipped: no sysop page gathered in ${pageFolder} (the web build makes it with npm)`);
  process.exit(kSkip);
}

const kBoard = "Frundak Test Board";
const kXss = "<img src=x onerror=alert(1)>";

// ---- The board's side ----

// What drives the board's side in a test: the nodes and pages it shows, what the page sent it.
class Control {
  constructor(url) { this.url = url; }
  async Post(what, body = {}) {
    const answer = await fetch(this.url + what, { method: "POST", body: JSON.stringify(body) });
    assert.equal(answer.status, 200, await answer.text());
  }
  async Events(from = 0) { return (await (await fetch(`${this.url}/events?from=${from}`)).json()).events; }
  async Devices() { return (await (await fetch(`${this.url}/devices`)).json()).devices; }
  async Mark() { return (await (await fetch(`${this.url}/events?from=1000000000`)).json()).next; }
  // The first event since `mark` that `match` takes, waited for.
  async WaitFor(mark, match, what) {
    const found = await Eventually(async () => (await this.Events(mark)).find(match), 15000);
    assert.ok(found, `never came: ${what}\n${JSON.stringify(await this.Events(mark))}`);
    return found;
  }
  // The bytes that reached node `node` since `mark`.
  async Keys(mark, node) {
    return (await this.Events(mark)).filter((event) => event.kind === "keys" && event.node === node)
      .flatMap((event) => event.bytes);
  }
  async WaitForKeys(mark, node, wanted) {
    const expected = [...Buffer.from(wanted, "utf8")];
    const same = await Eventually(async () => JSON.stringify(await this.Keys(mark, node)) === JSON.stringify(expected), 10000);
    assert.ok(same, `node ${node} got ${JSON.stringify(Buffer.from(await this.Keys(mark, node)).toString("latin1"))}, ` +
      `not ${JSON.stringify(wanted)}`);
  }
}

// The board's side of the page, on a free port of 127.0.0.1: { url (the page), origin, control, Stop }.
async function BoardSide() {
  const python = process.env.FRUNDAK_PYTHON || "python3";
  const child = spawn(python, [path.join(import.meta.dirname, "sysop_standin.py"), "--page", pageFolder,
    "--board", kBoard], { stdio: ["ignore", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  const first = await new Promise((done) => {
    lines.once("line", done);
    child.once("exit", (code) => done(code === kSkip ? "skip" : null));
  });
  if (first === "skip" || (first ?? "").startsWith("skipped")) {
    console.log("skipped: the stand-in needs python3-websockets");
    process.exit(kSkip);
  }
  assert.ok(first, "the stand-in did not start");
  const { url, control: controlUrl } = JSON.parse(first);
  const control = new Control(controlUrl);
  await control.Post("/settings", { accounts: { [kSysop.name]: { password: kSysop.password, code: "" } } });
  return {
    url, origin: new URL(url).origin, control,
    async Stop() {
      const ended = new Promise((done) => child.once("exit", done));
      child.kill("SIGTERM");
      await ended;
    },
  };
}

// Three nodes: a caller at the menu, one in the chat, and node 10, whose number goes on from 1's.
function Nodes(extra = {}) {
  return {
    nodes: [
      { node: 1, caller: "Ann Caller", address: "192.0.2.10", way: "telnet", state: "menu", online: 754, reason: "", paging: false },
      { node: 2, caller: "Bob", address: "198.51.100.7", way: "web", state: "chat", online: 95, reason: "", paging: false },
      { node: 10, caller: "Carol", address: "203.0.113.5", way: "ssh", state: "menu", online: 30, reason: "", paging: false },
    ],
    pages: [{ node: 2, caller: "Bob", when: Math.floor(Date.now() / 1000) - 600, how: "answered" }],
    availability: "hours", hours: "18:00-23:00", ...extra,
  };
}

// ---- The browser ----

// A page of the sysop's: its own browser context (cookies and storage), what it shows watched (with
// `notifications` and `push` as PageWatchers takes them).
const OpenPage = (browser, url, { notifications = false, push = false, ...options } = {}) =>
  OpenSysopPage(browser, url, { ...options, watch: { notifications, push } });

async function Close(page) {
  await Clean(page);
  if (page.frundak.context !== page.browser().defaultBrowserContext()) await page.frundak.context.close();
  else await page.close();
}

const Visible = (page, selector) => page.$eval(selector, (element) => element.checkVisibility());
const TextOf = (page, selector) => page.$eval(selector, (element) => element.textContent);

async function WaitVisible(page, selector) {
  await page.waitForSelector(selector, { visible: true, timeout: 15000 });
}

async function LoggedIn(page, side) {
  const mark = await side.control.Mark();
  await LogIn(page);
  await WaitVisible(page, "#console");
  await side.control.WaitFor(mark, (event) => event.kind === "ws-open", "the console's WebSocket");
  await Eventually(() => page.evaluate(() => window.frundakSysop.view().link === "connected"));
}

// A cell of the screen as xterm.js holds it: its character and colours as drawn (a bold palette colour
// 0..7 is drawn bright), where `text` is, `offset` cells on.
async function Cell(page, text, offset = 0) {
  return page.evaluate((wanted, plus) => {
    const buffer = window.frundakSysop.term.buffer.active;
    for (let y = 0; y < 25; y++) {
      const x = buffer.getLine(y).translateToString(true).indexOf(wanted);
      if (x < 0) continue;
      const cell = buffer.getLine(y).getCell(x + plus);
      const fg = cell.isFgPalette() ? cell.getFgColor() | (cell.isBold() && cell.getFgColor() < 8 ? 8 : 0) : -1;
      return { char: cell.getChars(), fg, bg: cell.isBgPalette() ? cell.getBgColor() : -1, x: x + plus, y };
    }
    return null;
  }, text, offset);
}

// What a chat pane makes of keys: DEL takes the last character back, CR starts a line.
function Typed(bytes) {
  const out = [];
  for (const ch of Buffer.from(bytes).toString("utf8")) {
    if (ch === "\x7f") out.pop(); else out.push(ch);
  }
  return out.join("");
}

async function Attach(page, side, node) {
  const mark = await side.control.Mark();
  await page.click(`button.node[data-node="${node}"]`);
  await side.control.WaitFor(mark, (event) => event.kind === "attach" && event.node === node, `the attach of node ${node}`);
  await Eventually(() => page.evaluate((n) => window.frundakSysop.view().attached === n, node));
  await WaitForText(page, `split screen: node ${node}`);
}

let browser;
const Group = BrowserGroups(group, (launched) => { browser = launched; });

// ---- A sysop at a desk ----

Group("desktop", [], () => {
  test("without a sysop account the page says how to make one and shows no form; not over a secure line it says why", async () => {
    const side = await BoardSide();
    try {
      const cases = [
        { settings: { accounts: {} }, shown: "#no-accounts", says: "frundak-host sysop-passwd NAME" },
        { settings: { secure: false, why: "a password over plain HTTP from 192.0.2.7 is not taken" },
          shown: "#not-secure", says: "a password over plain HTTP from 192.0.2.7 is not taken" },
      ];
      for (const { settings, shown, says } of cases) {
        await side.control.Post("/settings", settings);
        const page = await OpenPage(browser, side.url);
        await WaitVisible(page, shown);
        assert.ok((await TextOf(page, shown)).includes(says), await TextOf(page, shown));
        assert.equal(await Visible(page, "#login"), false);
        assert.equal(await page.$$eval("input[type=password]", (inputs) => inputs.filter((i) => i.checkVisibility()).length), 0);
        await Close(page);
        await side.control.Post("/settings", { accounts: { [kSysop.name]: { password: kSysop.password } }, secure: true });
      }
    } finally {
      await side.Stop();
    }
  });

  test("a wrong password and a busy board are refused in the board's words; the right login opens the console", async () => {
    const side = await BoardSide();
    try {
      const page = await OpenPage(browser, side.url);
      const mark = await side.control.Mark();
      await LogIn(page, { password: "not the password" });
      await Eventually(async () => (await TextOf(page, "#login-error")) !== "");
      assert.equal(await TextOf(page, "#login-error"), kWrong);
      assert.equal(await page.$eval("#login-password", (input) => input.value), "");
      await side.control.Post("/settings", { loginStatus: 429 });
      await LogIn(page);
      await Eventually(async () => (await TextOf(page, "#login-error")).startsWith("Too many"));
      assert.equal(await TextOf(page, "#login-error"), "Too many failed logins: try again in 15 minutes.");
      await side.control.Post("/settings", { loginStatus: null });
      await LoggedIn(page, side);
      const logins = (await side.control.Events(mark)).filter((event) => event.kind === "login");
      assert.deepEqual(logins.map((event) => [event.name, event.ok]), [["ann", false], ["ann", false], ["ann", true]]);
      assert.equal(await TextOf(page, "#sysop-name"), "ann");
      assert.equal(await TextOf(page, "#board-name"), kBoard);
      await WaitForText(page, "Frundak sysop console: the nodes");
      assert.deepEqual(await page.evaluate(() => [window.frundakSysop.term.cols, window.frundakSysop.term.rows]), [80, 25]);
      await Close(page);
    } finally {
      await side.Stop();
    }
  });

  test(`the list and the last pages show what callers typed as text: ${kXss} is a name, not an image`, async () => {
    const side = await BoardSide();
    try {
      const nodes = Nodes();
      nodes.nodes[1] = { ...nodes.nodes[1], caller: kXss, reason: "<b>urgent</b><script>alert(2)</script>", paging: true, state: "paging" };
      nodes.pages.unshift({ node: 2, caller: kXss, when: Math.floor(Date.now() / 1000), how: "ringing" });
      await side.control.Post("/settings", { follow: false });
      await side.control.Post("/nodes", nodes);
      const page = await OpenPage(browser, side.url);
      const mark = await side.control.Mark();
      await LoggedIn(page, side);
      await Eventually(async () => (await page.$$("button.node")).length === 3);
      const shown = await page.$$eval("button.node", (buttons) => buttons.map((button) =>
        [...button.children].map((span) => [span.className, span.textContent])));
      assert.match(shown[1][3][1], /^1:3[5-9]$/);  // the time online, going on
      shown[1][3][1] = "1:35";
      assert.deepEqual(shown[1], [["number", "2"], ["caller", kXss], ["state", "paging"], ["online", "1:35"],
        ["where", "198.51.100.7 · web"], ["reason", "<b>urgent</b><script>alert(2)</script>"]]);
      assert.deepEqual(shown[0].slice(0, 3), [["number", "1"], ["caller", "Ann Caller"], ["state", "menu"]]);
      assert.ok(await page.$eval('button.node[data-node="2"]', (button) => button.classList.contains("paging")));
      assert.deepEqual(await page.$$eval("#pages li .caller", (items) => items.map((item) => item.textContent)), [kXss, "Bob"]);
      // The time online goes on.
      assert.ok(await Eventually(async () => (await page.$eval('button.node[data-node="1"] .online', (s) => s.textContent)) !== "12:34", 5000));
      assert.equal(await page.$$eval("#console img, #console b, #console script", (found) => found.length), 0);
      const requests = (await side.control.Events(mark)).filter((event) => event.kind === "http").map((event) => event.path);
      assert.ok(!requests.some((request) => /\/x$/.test(request)), requests.join(" "));
      await Close(page);
    } finally {
      await side.Stop();
    }
  });

  test("a tap on a node attaches with its number (and Enter only where another number goes on from it), its screen in the callers' colours", async () => {
    const side = await BoardSide();
    try {
      await side.control.Post("/nodes", Nodes());
      const page = await OpenPage(browser, side.url);
      await LoggedIn(page, side);
      let mark = await side.control.Mark();
      await Attach(page, side, 2);
      const sent = (await side.control.Events(mark)).filter((event) => event.kind === "sent");
      assert.deepEqual(sent.map((event) => [event.at, Buffer.from(event.bytes).toString("latin1")]), [["list", "2"]]);
      // The node's present screen: the sysop's name bold on the default colour is bright white, as the
      // callers' page shows it; a blink is a bright background (iCE colours); the status row as painted.
      assert.deepEqual(await Cell(page, "[Sysop]", 1), { char: "S", fg: 15, bg: -1, x: 37, y: 1 });
      assert.deepEqual(await Cell(page, "[TAB]", 1), { char: "T", fg: 15, bg: 12, x: 3, y: 12 });
      assert.deepEqual(await Cell(page, "Hello? Is"), { char: "H", fg: 6, bg: -1, x: 0, y: 14 });
      assert.deepEqual(await Cell(page, "Alt-C chat"), { char: "A", fg: 0, bg: 6, x: 1, y: 24 });
      assert.deepEqual(await page.evaluate(() => [window.frundakSysop.term.buffer.active.cursorX,
        window.frundakSysop.term.buffer.active.cursorY]), [0, 2]);
      assert.equal(new URL(page.url()).hash, "#node=2");
      // From node 2 to node 1: back to the list, then 1 and Enter, since 10 goes on from 1.
      mark = await side.control.Mark();
      await Attach(page, side, 1);
      const moves = (await side.control.Events(mark)).filter((event) => event.kind === "sent");
      assert.deepEqual(moves.map((event) => [event.at, Buffer.from(event.bytes).toString("latin1")]), [[2, "\x1d"], ["list", "1\r"]]);
      // Two taps before the console answered the first: the second node comes after the list.
      await Attach(page, side, 2);
      mark = await side.control.Mark();
      await page.click("#key-back");
      await Eventually(() => page.evaluate(() => window.frundakSysop.view().attached === 0));
      await page.evaluate(() => {
        document.querySelector('button.node[data-node="10"]').click();
        document.querySelector('button.node[data-node="1"]').click();
      });
      await side.control.WaitFor(mark, (event) => event.kind === "attach" && event.node === 1, "node 1 after node 10");
      assert.deepEqual(await side.control.Keys(0, 1), []);
      assert.deepEqual(await side.control.Keys(0, 2), []);
      assert.deepEqual(await side.control.Keys(0, 10), []);
      await Close(page);
    } finally {
      await side.Stop();
    }
  });

  test("each key button sends its bytes to the node; hang up and lock out ask first", async () => {
    const side = await BoardSide();
    try {
      await side.control.Post("/settings", { follow: false });
      await side.control.Post("/nodes", Nodes());
      const page = await OpenPage(browser, side.url);
      await LoggedIn(page, side);
      await Attach(page, side, 2);
      assert.equal(await Visible(page, "#key-turn-down"), false);
      const buttons = [["chat", "\x1bc"], ["esc", "\x1b"], ["tab", "\t"], ["clear", "\x03"], ["dump", "\x04"],
        ["redraw", "\x12"], ["help", "\x1a"], ["hang-up", "\x1bh"], ["lock-out", "\x1bl"]];
      for (const [button, bytes] of buttons) {
        const mark = await side.control.Mark();
        await page.click(`#key-${button}`);
        if (button === "hang-up" || button === "lock-out") {
          await WaitVisible(page, "#confirm");
          assert.match(await TextOf(page, "#confirm-text"), /Bob/);
          await page.click("#confirm-no");
          await page.click(`#key-${button}`);
          await WaitVisible(page, "#confirm");
          await page.click("#confirm-yes");
        }
        await side.control.WaitForKeys(mark, 2, bytes);
      }
      // While the node pages, "Turn down" is there and sends a, and "Chat" takes the page with c.
      await side.control.Post("/page", { node: 2, reason: "help" });
      await WaitVisible(page, "#key-turn-down");
      assert.equal(await TextOf(page, "#key-chat .hint"), "C");
      for (const [button, bytes] of [["chat", "c"], ["turn-down", "a"]]) {
        const mark = await side.control.Mark();
        await page.click(`#key-${button}`);
        await side.control.WaitForKeys(mark, 2, bytes);
      }
      const back = await side.control.Mark();
      await page.click("#key-back");
      await side.control.WaitFor(back, (event) => event.kind === "detach", "the detach");
      await Eventually(() => page.evaluate(() => window.frundakSysop.view().attached === 0));
      assert.equal(new URL(page.url()).hash, "");
      await Close(page);
    } finally {
      await side.Stop();
    }
  });

  test("keys typed and text composed by an input method reach the node as a terminal sends them, in UTF-8", async () => {
    const side = await BoardSide();
    try {
      await side.control.Post("/nodes", Nodes());
      const page = await OpenPage(browser, side.url);
      await LoggedIn(page, side);
      await Attach(page, side, 2);
      assert.ok(await page.evaluate(() => document.activeElement.id === "typing"));
      const keys = [
        [async () => page.keyboard.type("Grüße"), "Grüße"],
        [async () => page.keyboard.press("Enter"), "\r"],
        [async () => page.keyboard.press("Backspace"), "\x7f"],
        [async () => page.keyboard.press("Tab"), "\t"],
        [async () => page.keyboard.press("Escape"), "\x1b"],
        [async () => page.keyboard.press("ArrowUp"), "\x1b[A"],
        [async () => page.keyboard.press("F1"), "\x1bOP"],
        [async () => { await page.keyboard.down("Alt"); await page.keyboard.press("KeyC"); await page.keyboard.up("Alt"); }, "\x1bc"],
        [async () => { await page.keyboard.down("Control"); await page.keyboard.press("KeyR"); await page.keyboard.up("Control"); }, "\x12"],
        [async () => { await page.keyboard.down("Control"); await page.keyboard.press("BracketRight"); await page.keyboard.up("Control"); }, ""],
      ];
      for (const [press, bytes] of keys.slice(0, -1)) {
        const mark = await side.control.Mark();
        await press();
        await side.control.WaitForKeys(mark, 2, bytes);
      }
      // Compositions, as an input method and a phone's keyboard send them: each as it grows, a correction
      // as Backspaces, the commit; what the pane ends with is what was composed.
      const cdp = await page.createCDPSession();
      const compositions = [
        [["h", "ha", "hal", "hall", "hallo"], "hallo ", "hallo "],
        [["t", "te", "teh"], "the ", "the "],
        [["e", "\u00e9"], "\u00e9t\u00e9 ", "\u00e9t\u00e9 "],
        [["\u3053", "\u3053\u3093"], "\u4eca", "\u4eca"],
      ];
      for (const [steps, commit, effect] of compositions) {
        const mark = await side.control.Mark();
        for (const text of steps) await cdp.send("Input.imeSetComposition", { text, selectionStart: text.length, selectionEnd: text.length });
        await cdp.send("Input.insertText", { text: commit });
        assert.ok(await Eventually(async () => Typed(await side.control.Keys(mark, 2)) === effect),
          JSON.stringify(Buffer.from(await side.control.Keys(mark, 2)).toString("utf8")));
        assert.equal(await page.$eval("#typing", (field) => field.value), "\u00a0");
      }
      await WaitForText(page, "hallo the été 今");
      // Ctrl-] is the console's: back at the list.
      const mark = await side.control.Mark();
      await keys.at(-1)[0]();
      await side.control.WaitFor(mark, (event) => event.kind === "detach", "Ctrl-] back to the list");
      assert.deepEqual(await side.control.Keys(mark, 2), []);
      await Close(page);
    } finally {
      await side.Stop();
    }
  });

  test("read-only: the page says so, and sends nothing to the node but Back", async () => {
    const side = await BoardSide();
    try {
      await side.control.Post("/nodes", Nodes());
      const page = await OpenPage(browser, side.url);
      await LoggedIn(page, side);
      await Attach(page, side, 2);
      await side.control.Post("/readOnly", { node: 2, readOnly: true });
      await WaitVisible(page, "#read-only");
      assert.match(await TextOf(page, "#read-only"), /another console has this node's keyboard/);
      assert.ok(await page.$eval("#typing", (field) => field.disabled));
      const disabled = await page.$$eval("#buttons button", (all) => all.filter((b) => !b.hidden).map((b) => [b.id, b.disabled]));
      assert.deepEqual(disabled.filter(([, off]) => !off).map(([id]) => id), ["key-back"]);
      const mark = await side.control.Mark();
      await page.keyboard.type("x");
      await page.click("#key-back");
      await side.control.WaitFor(mark, (event) => event.kind === "detach", "the detach");
      const sent = (await side.control.Events(mark)).filter((event) => event.kind === "sent").map((event) => event.bytes);
      assert.deepEqual(sent, [[0x1d]]);
      await Close(page);
    } finally {
      await side.Stop();
    }
  });

  test("a page rings: a sound after the sysop's first tap, the title, a notification naming the caller and the reason (permission asked once), a tap on it opens the node", async () => {
    const side = await BoardSide();
    try {
      await side.control.Post("/settings", { follow: false });
      await side.control.Post("/nodes", Nodes());
      // The login is a tap: a second page of the same session is the sysop's page before any tap.
      const first = await OpenPage(browser, side.url);
      await LoggedIn(first, side);
      const ws = await side.control.Mark();
      const page = await OpenPage(browser, side.url, { notifications: true, context: first.frundak.context });
      await WaitVisible(page, "#console");
      await side.control.WaitFor(ws, (event) => event.kind === "ws-open", "the second page's console");
      await Eventually(async () => (await page.$$("button.node")).length === 3);
      // Before any tap: no sound may play, and nothing was asked.
      await side.control.Post("/page", { node: 1, reason: "can't log in" });
      await WaitVisible(page, "#ringing");
      assert.deepEqual(await page.evaluate(() => [window.frundakTones.length, window.frundakAsked]), [0, 0]);
      await side.control.Post("/pageEnded", { node: 1 });
      await Eventually(async () => !(await Visible(page, "#ringing")));
      assert.equal(await page.title(), `${kBoard}: sysop`);
      for (let i = 0; i < 2; i++) await page.click("#list h2");
      assert.equal(await page.evaluate(() => window.frundakAsked), 1);
      await side.control.Post("/page", { node: 10, reason: "My upload stopped half way" });
      await Eventually(() => page.evaluate(() => window.frundakTones.length > 0));
      assert.equal(await page.title(), `Page: Carol on node 10 · ${kBoard}: sysop`);
      assert.equal(await TextOf(page, "#ringing-text"), "Node 10 pages: Carol: My upload stopped half way");
      const notification = await page.evaluate(() => {
        const [shown] = window.frundakNotifications;
        return { title: shown.title, body: shown.options.body, tag: shown.options.tag };
      });
      assert.deepEqual(notification, { title: `${kBoard}: Carol pages`, body: "My upload stopped half way", tag: "page-10" });
      const mark = await side.control.Mark();
      await page.evaluate(() => window.frundakNotifications[0].onclick());
      await side.control.WaitFor(mark, (event) => event.kind === "attach" && event.node === 10, "the attach of node 10");
      const sent = (await side.control.Events(mark)).filter((event) => event.kind === "sent");
      assert.deepEqual(sent.map((event) => Buffer.from(event.bytes).toString("latin1")), ["10"]);
      // A bell of the attached node sounds too; the page's end puts the title back and closes the notification.
      const tones = await page.evaluate(() => window.frundakTones.length);
      await side.control.Post("/bell");
      await Eventually(() => page.evaluate((n) => window.frundakTones.length > n, tones));
      await side.control.Post("/pageEnded", { node: 10 });
      await Eventually(async () => (await page.title()) === `${kBoard}: sysop`);
      assert.ok(await page.evaluate(() => window.frundakNotifications[0].closed));
      await Clean(first);
      await Close(page);
    } finally {
      await side.Stop();
    }
  });

  test("the availability turns over as the console's H does, only at the list", async () => {
    const side = await BoardSide();
    try {
      await side.control.Post("/nodes", Nodes());
      const page = await OpenPage(browser, side.url);
      await LoggedIn(page, side);
      const Pressed = () => page.$$eval("#availability button", (all) =>
        all.filter((b) => b.getAttribute("aria-pressed") === "true").map((b) => b.textContent));
      await Eventually(async () => (await Pressed()).length === 1);
      assert.deepEqual(await Pressed(), ["By the hours"]);
      assert.equal(await TextOf(page, "#hours"), "Chat hours: 18:00-23:00");
      const turns = [["Available now", "H", "available"], ["By the hours", "HH", "hours"], ["Away", "HH", "away"],
        ["By the hours", "H", "hours"]];
      for (const [choice, bytes, now] of turns) {
        const mark = await side.control.Mark();
        await page.click(`#availability button[data-availability="${now}"]`);
        await Eventually(async () => (await Pressed())[0] === choice);
        const sent = (await side.control.Events(mark)).filter((event) => event.kind === "sent");
        assert.deepEqual(sent.map((event) => Buffer.from(event.bytes).toString("latin1")), [bytes]);
      }
      await Attach(page, side, 2);
      assert.ok(await page.$eval('#availability button[data-availability="away"]', (b) => b.disabled));
      await Close(page);
    } finally {
      await side.Stop();
    }
  });

  test("the console comes back after its line was lost while the page slept, on the node it had, without a login", async () => {
    const side = await BoardSide();
    try {
      await side.control.Post("/nodes", Nodes());
      const page = await OpenPage(browser, side.url);
      await LoggedIn(page, side);
      await Attach(page, side, 2);
      const cdp = await page.createCDPSession();
      await cdp.send("Page.setWebLifecycleState", { state: "frozen" });
      const mark = await side.control.Mark();
      await side.control.Post("/drop");
      await side.control.WaitFor(mark, (event) => event.kind === "ws-closed", "the line lost");
      await cdp.send("Page.setWebLifecycleState", { state: "active" });
      await side.control.WaitFor(mark, (event) => event.kind === "ws-open", "the console again");
      await side.control.WaitFor(mark, (event) => event.kind === "attach" && event.node === 2, "node 2 again");
      assert.equal(await Visible(page, "#entry"), false);
      assert.equal((await side.control.Events(mark)).filter((event) => event.kind === "login").length, 0);
      await WaitForText(page, "split screen: node 2");
      await Close(page);
    } finally {
      await side.Stop();
    }
  });

  test("a session that ends asks for the login again and then goes back to the node; #node=N attaches after the login", async () => {
    const side = await BoardSide();
    try {
      await side.control.Post("/nodes", Nodes());
      const page = await OpenPage(browser, side.url);
      await LoggedIn(page, side);
      await Attach(page, side, 2);
      await side.control.Post("/bye", { reason: "The session has expired.", endSessions: true });
      await WaitVisible(page, "#login");
      assert.equal(await TextOf(page, "#entry-note"), "The session has expired. Log in again.");
      let mark = await side.control.Mark();
      await LoggedIn(page, side);
      await side.control.WaitFor(mark, (event) => event.kind === "attach" && event.node === 2, "node 2 after the login");
      // A page opened on a node (as a notification's tap opens it).
      const other = await OpenPage(browser, `${side.url}#node=10`);
      mark = await side.control.Mark();
      await LoggedIn(other, side);
      await side.control.WaitFor(mark, (event) => event.kind === "attach" && event.node === 10, "node 10 from #node=10");
      await Close(other);
      await Close(page);
    } finally {
      await side.Stop();
    }
  });

  test("logout ends the session: the login again, and the console does not come back", async () => {
    const side = await BoardSide();
    try {
      await side.control.Post("/nodes", Nodes());
      const page = await OpenPage(browser, side.url);
      await LoggedIn(page, side);
      await Attach(page, side, 1);
      await WaitForText(page, "Hello? Is the sysop there?");
      await page.keyboard.type("Hello Ann, what can I do for you?");
      await WaitForText(page, "Hello Ann, what can I do for you?");
      await page.screenshot({ path: path.join(shots, "sysop-page-desktop.png") });
      const mark = await side.control.Mark();
      await page.click("#logout");
      await WaitVisible(page, "#login");
      assert.equal(await TextOf(page, "#entry-note"), "You have logged out.");
      const logout = await side.control.WaitFor(mark, (event) => event.kind === "logout", "the logout");
      assert.deepEqual([logout.keepPush, logout.endpoint], ["yes", ""]);
      const state = await page.evaluate(async () => (await fetch("/sysop/api/state")).json());
      assert.equal(state.sysop, null);
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      await side.control.WaitFor(mark, (event) => event.kind === "ws-closed", "the console closed");
      assert.equal((await side.control.Events(mark)).filter((event) => event.kind === "ws-open").length, 0);
      await Close(page);
    } finally {
      await side.Stop();
    }
  });
});

// ---- A sysop on a phone ----

// The device scale is the browser's own: chromium's emulated scale draws WebGL canvases wrongly headless.
Group("phone", [`--force-device-scale-factor=${kPhone.scale}`], () => {
  const Portrait = { width: kPhone.width, height: kPhone.height, deviceScaleFactor: 0, isMobile: true, hasTouch: true };
  const Landscape = { ...Portrait, width: kPhone.height, height: kPhone.width, isLandscape: true };
  const Box = (page, selector) => page.$eval(selector, (element) => {
    const box = element.getBoundingClientRect();
    return { left: box.left, top: box.top, width: box.width, bottom: box.bottom };
  });
  // The visible key buttons lie within the lower part of the window.
  async function KeysLow(page, height, part) {
    const boxes = await page.$$eval("#buttons button", (all) => all.filter((b) => b.checkVisibility())
      .map((b) => [b.id, b.getBoundingClientRect().top, b.getBoundingClientRect().bottom]));
    assert.ok(boxes.length >= 10, JSON.stringify(boxes));
    for (const [id, top, bottom] of boxes) {
      assert.ok(top >= height * (1 - part) && bottom <= height, `${id}: ${top}..${bottom} of ${height}`);
    }
  }

  test("held upright: the list alone fits the phone; a tap attaches, the screen as wide as the phone, the keys at the bottom", async () => {
    const side = await BoardSide();
    try {
      await side.control.Post("/settings", { follow: false });
      await side.control.Post("/nodes", Nodes());
      const page = await OpenPage(browser, side.url, { viewport: Portrait, agent: kPhone.agent });
      assert.equal(await page.evaluate(() => window.devicePixelRatio), kPhone.scale);
      const mark = await side.control.Mark();
      await LogIn(page, { tap: true });
      await WaitVisible(page, "button.node");
      await side.control.WaitFor(mark, (event) => event.kind === "ws-open", "the console's WebSocket");
      assert.equal(await Visible(page, "#screen"), false);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
      const node = await Box(page, 'button.node[data-node="1"]');
      assert.ok(node.left >= 0 && node.width > kPhone.width * 0.85, JSON.stringify(node));
      await side.control.Post("/page", { node: 10, reason: "My upload stopped half way" });
      await WaitVisible(page, "#ringing");
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
      await page.screenshot({ path: path.join(shots, "sysop-page-phone.png") });
      const attach = await side.control.Mark();
      await page.tap('button.node[data-node="1"]');
      await side.control.WaitFor(attach, (event) => event.kind === "attach" && event.node === 1, "the attach of node 1");
      await WaitVisible(page, "#screen");
      assert.equal(await Visible(page, "#list"), false);
      const screen = await Box(page, "#terminal .xterm-screen");
      assert.ok(screen.width > kPhone.width * 0.9 && screen.width <= kPhone.width, JSON.stringify(screen));
      await KeysLow(page, kPhone.height, 0.35);
      const keys = await side.control.Mark();
      await page.tap("#key-chat");
      await side.control.WaitForKeys(keys, 1, "\x1bc");
      // A tap on the screen brings up the keyboard: the typing field has the focus.
      await page.tap("#terminal");
      assert.ok(await page.evaluate(() => document.activeElement.id === "typing"));
      await Close(page);
    } finally {
      await side.Stop();
    }
  });

  test("held sideways: the 80 x 25 screen scaled to the width, the keys in a row at the bottom, the phone's keyboard composing", async () => {
    const side = await BoardSide();
    try {
      await side.control.Post("/nodes", Nodes());
      const page = await OpenPage(browser, side.url, { viewport: Landscape, agent: kPhone.agent });
      const mark = await side.control.Mark();
      await LogIn(page, { tap: true });
      await WaitVisible(page, "button.node");
      await side.control.WaitFor(mark, (event) => event.kind === "ws-open", "the console's WebSocket");
      await page.tap('button.node[data-node="1"]');
      await side.control.WaitFor(mark, (event) => event.kind === "attach" && event.node === 1, "the attach of node 1");
      await WaitForText(page, "split screen: node 1");
      const screen = await Box(page, "#terminal .xterm-screen");
      assert.ok(screen.width > kPhone.height * 0.9 && screen.width <= kPhone.height, JSON.stringify(screen));
      await KeysLow(page, kPhone.width, 0.25);
      const rows = await page.$$eval("#buttons button", (all) => new Set(all.filter((b) => b.checkVisibility())
        .map((b) => Math.round(b.getBoundingClientRect().top))).size);
      assert.equal(rows, 1);
      // A tap on the screen where it shows, as a thumb taps: the phone's keyboard comes up.
      const shown = await Box(page, "#terminal");
      await page.touchscreen.tap(shown.left + shown.width / 2, 200);
      assert.ok(await page.evaluate(() => document.activeElement.id === "typing"));
      const cdp = await page.createCDPSession();
      const keys = await side.control.Mark();
      for (const text of ["H", "He", "Hel", "Hell", "Hello"]) {
        await cdp.send("Input.imeSetComposition", { text, selectionStart: text.length, selectionEnd: text.length });
      }
      await cdp.send("Input.insertText", { text: "Hello " });
      for (const text of ["C", "Ca", "Car"]) {
        await cdp.send("Input.imeSetComposition", { text, selectionStart: text.length, selectionEnd: text.length });
      }
      await cdp.send("Input.insertText", { text: "Carol!" });
      assert.ok(await Eventually(async () => Typed(await side.control.Keys(keys, 1)) === "Hello Carol!"));
      await WaitForText(page, "Hello Carol!");
      // The cursor's row is in sight, above the keys.
      const inSight = await page.evaluate(() => {
        const term = window.frundakSysop.term;
        const box = term.element.getBoundingClientRect();
        const y = box.top + ((term.buffer.active.cursorY + 0.5) * box.height) / 25;
        return y > 0 && y < document.getElementById("keys").getBoundingClientRect().top;
      });
      assert.ok(inSight);
      await page.screenshot({ path: path.join(shots, "sysop-page-phone-landscape.png") });
      await Close(page);
    } finally {
      await side.Stop();
    }
  });
});

// ---- Pages while the page is closed: the service worker and Web Push ----

Group("push", [], () => {
  test("notify me of pages on this device: the worker registers and subscribes with the board's key, a push shows the caller, a tap opens the node", async () => {
    const side = await BoardSide();
    const context = browser.defaultBrowserContext();
    try {
      await side.control.Post("/settings", { follow: false });
      await side.control.Post("/nodes", Nodes());
      await context.overridePermissions(side.origin, ["notifications"]);
      const page = await OpenPage(browser, side.url, { push: true, context });
      await LoggedIn(page, side);
      await WaitVisible(page, "#push-enable");
      await page.$eval("#push-device", (input) => { input.value = ""; });
      await page.type("#push-device", "Ann's phone");
      await page.click("#push-messages");
      let mark = await side.control.Mark();
      await page.click("#push-enable");
      const subscribed = await side.control.WaitFor(mark, (event) => event.kind === "subscribe", "the subscription");
      assert.deepEqual([subscribed.device, subscribed.messages], ["Ann's phone", true]);
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("test-push")));
      assert.equal(Buffer.from(stored.key).toString("base64url"), (await page.evaluate(async () => (await fetch("/sysop/api/state")).json())).vapidKey);
      assert.equal(stored.userVisibleOnly, true);
      assert.equal(subscribed.endpoint, stored.endpoint);
      await Eventually(async () => (await page.$$("#devices li")).length === 1);
      assert.deepEqual(await page.$$eval("#devices li span", (spans) => spans.map((span) => span.textContent)).then((texts) => [texts[0], texts[1], texts.at(-1)]),
        ["Ann's phone", "pages and messages", "this device"]);
      assert.equal(await TextOf(page, "#push-note"), "This device is notified of pages.");

      // A push, as the board sends it: the notification is the board and the caller, the reason its text.
      const worker = await ServiceWorker(browser, side.origin);
      await page.bringToFront();
      const data = { kind: "page", node: 2, caller: kXss, reason: "Need a hand", board: kBoard, url: "/sysop#node=2", tag: "page-2" };
      await worker.Push(JSON.stringify(data));
      const shown = [{ title: `${kBoard}: ${kXss} pages`, body: "Need a hand", tag: "page-2", node: 2 }];
      await Eventually(async () => (await worker.Shown()).length > 0);
      assert.deepEqual(await worker.Shown(), shown);

      // Its tap, with the page open: the page attaches to the node.
      mark = await side.control.Mark();
      assert.equal(await worker.Tap(), null);
      await side.control.WaitFor(mark, (event) => event.kind === "attach" && event.node === 2, "node 2 from the notification");

      // Logging out keeps this device's notifications when asked to; with no page open a tap opens
      // /sysop#node=2, which attaches after the login.
      mark = await side.control.Mark();
      await page.click("#logout");
      await WaitVisible(page, "#logout-ask");
      await page.click("#logout-keep");
      const logout = await side.control.WaitFor(mark, (event) => event.kind === "logout", "the logout");
      assert.deepEqual([logout.keepPush, logout.endpoint], ["yes", stored.endpoint]);
      assert.equal((await side.control.Devices()).length, 1);
      await page.close();
      await worker.Push(JSON.stringify(data));
      await Eventually(async () => (await worker.Shown()).length > 1);
      assert.deepEqual(await worker.Shown(), [...shown, ...shown]);
      const opened = await worker.Tap(true);
      assert.equal(opened, `${side.origin}/sysop#node=2`);
      const again = await OpenPage(browser, opened, { push: true, context });
      await again.bringToFront();
      mark = await side.control.Mark();
      await LoggedIn(again, side);
      await side.control.WaitFor(mark, (event) => event.kind === "attach" && event.node === 2, "node 2 after the login");
      await Close(again);
      await worker.helper.close();
    } finally {
      await side.Stop();
    }
  });

  test("the sysop's devices are listed with a remove button; a logout that stops them drops this device's subscription", async () => {
    const side = await BoardSide();
    const context = browser.defaultBrowserContext();
    try {
      await context.overridePermissions(side.origin, ["notifications"]);
      const page = await OpenPage(browser, side.url, { push: true, context });
      await LoggedIn(page, side);
      for (const device of ["First", "Second"]) {
        await WaitVisible(page, "#push-enable");
        await page.$eval("#push-device", (input) => { input.value = ""; });
        await page.type("#push-device", device);
        const mark = await side.control.Mark();
        await page.click("#push-enable");
        await side.control.WaitFor(mark, (event) => event.kind === "subscribe", `the subscription of ${device}`);
        if (device === "First") {
          await Eventually(async () => (await page.$$("#devices li")).length === 1);
          // This device's entry removed: its subscription goes too, and the offer is back.
          await page.click("#devices li .remove");
          await side.control.WaitFor(mark, (event) => event.kind === "remove", "the removal");
          await Eventually(async () => (await page.$$("#devices li")).length === 0);
          assert.equal(await page.evaluate(() => localStorage.getItem("test-unsubscribed")), "1");
        }
      }
      await Eventually(async () => (await page.$$("#devices li")).length === 1);
      const mark = await side.control.Mark();
      await page.click("#logout");
      await WaitVisible(page, "#logout-ask");
      await page.click("#logout-drop");
      await WaitVisible(page, "#login");
      const logout = await side.control.WaitFor(mark, (event) => event.kind === "logout", "the logout");
      assert.equal(logout.keepPush, "no");
      assert.deepEqual(await side.control.Devices(), []);
      assert.equal(await page.evaluate(() => localStorage.getItem("test-unsubscribed")), "2");
      await Close(page);
    } finally {
      await side.Stop();
    }
  });
});
