// The sysop's page in a real browser against the real board: Debian's chromium, headless, driven by
// puppeteer-core, on a desk and in chromium's emulation of a phone, against `frundak-host --web` with the
// real plug-in, an account made with `sysop-passwd`, and telnet callers the test drives. What the page
// shows is read from its DOM and from xterm.js's buffer (characters, colours as drawn, the cursor) and
// compared with the telnet caller's own screen model of what it received (tests/web/screen_cells.cpp);
// what the board did is read from its log. Screenshots of a chat go to FRUNDAK_SHOTS.
// Run: node sysop_board_test.mjs [desktop | phone]; skipped (77), saying why, without chromium or
// puppeteer-core.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

import { Board, Differences, Eventually, HeadProxy, Model, PageScreen, SkipWithoutBrowser, TelnetCall, host, kSkip } from "./web_harness.mjs";
import { BrowserGroups, Clean, LogIn as SysopLogIn, OpenSysopPage, Rows, WaitForText as WaitForScreenText, kPhone, kSysop, kWrong } from "./sysop_page_harness.mjs";

SkipWithoutBrowser();
// The board serves the page it finds beside its program (the web build gathers it with npm).
if (path.isAbsolute(host) && !["../share/frundak/web", "../web/page"].some((folder) =>
  fs.existsSync(path.join(path.dirname(host), folder, "sysop", "sysop.html")))) {
  console.log(`skipped: no sysop page gathered beside ${host} (the web build makes it with npm)`);
  process.exit(kSkip);
}
const group = process.argv[2] ?? "all";
const shots = process.env.FRUNDAK_SHOTS ?? os.tmpdir();
fs.mkdirSync(shots, { recursive: true });

const kLockedOut = "Too many failed logins: try again in 15 minutes.";
const kXss = "<img src=x onerror=alert(1)>";
const kNamePrompt = "What is your name?";
const kMenu = "Your choice:";
const kGreeting = "What can I do for you?";
const kReasonPrompt = "Why would you like to chat with the sysop?";
const kPagePrompt = "(C) to Chat, (A) to Abort Page";
const kOffer = "leave the sysop a message? (Y/N)";
// Where the sysop sits: a desk (a mouse and a keyboard), or a phone held upright that is turned sideways
// for the chat (touch, its keyboard composing). The phone's device scale is the browser's own: chromium's
// emulated scale draws WebGL canvases wrongly headless.
const kPortrait = { width: kPhone.width, height: kPhone.height, deviceScaleFactor: 0, isMobile: true, hasTouch: true };
const kDevices = {
  desktop: { name: "desktop", launch: [], open: { viewport: { width: 1280, height: 800 } } },
  phone: {
    name: "phone", launch: [`--force-device-scale-factor=${kPhone.scale}`],
    open: { viewport: kPortrait, agent: kPhone.agent, touch: true },
    sideways: { ...kPortrait, width: kPhone.height, height: kPhone.width, isLandscape: true },
  },
};
// A page that rings long enough to be taken on a loaded machine: 77 plays of a 0.4 s tune.
const kLongPage = { ini: { pagelen: "77" }, tune: "440 400\n" };

// ---- The board and its callers ----

// A board with the sysop's account; `extra` options, `env` and the page's length as Board takes them.
async function SysopBoard({ nodes = 2, extra = [], account = true, ...options } = {}) {
  const board = new Board(nodes, extra, options);
  if (account) board.Account(kSysop.name, kSysop.password);
  await board.Start();
  return board;
}

async function WaitForLog(board, pattern, what) {
  const found = await Eventually(() => (typeof pattern === "string" ? board.Log().includes(pattern) : pattern.test(board.Log())));
  assert.ok(found, `never in the log: ${what ?? pattern}\n${board.Log()}`);
}

// A telnet caller, its screen model on demand; Until waits for a text on its screen.
function Caller(board) {
  const call = TelnetCall(board.port);
  call.Screen = () => Model(call.bytes);
  call.Rows = () => call.Screen().rows.map((row) => row.map(([char]) => char).join(""));
  call.Until = async (text, timeout = 20000) => {
    const t = Date.now();
    const found = await Eventually(() => call.Rows().some((row) => row.includes(text)), timeout);
    if (process.env.DEBUGT) console.log(`caller ${text}: ${Date.now() - t} ms`);
    assert.ok(found, `never on the caller's screen: ${text}\n${call.Rows().join("\n")}`);
  };
  call.LogIn = async (name) => {
    await call.Until(kNamePrompt);
    call.Type(`${name}\r`);
    await call.Until(kMenu);
  };
  call.Page = async (reason) => {
    call.Type("p");
    await call.Until(kReasonPrompt);
    call.Type(`${reason}\r`);
  };
  call.Close = () => call.socket.destroy();
  return call;
}

// ---- The browser ----

// A page of the sysop's in a browser context of its own (its cookies), what it shows and asks watched
// (the console's WebSocket and notifications too). `touch`: the page is used with taps and the phone's
// keyboard.
const OpenPage = (browser, url, options = {}) =>
  OpenSysopPage(browser, url, { ...options, watch: { sockets: true, notifications: true } });
const SysopUrl = (board) => `http://127.0.0.1:${board.webPort}/sysop`;

// The page was clean (no policy violation, no script error, no alert), and its context goes.
async function Close(page) {
  await Clean(page);
  await page.frundak.context.close();
}

const Visible = (page, selector) => page.$eval(selector, (element) => element.checkVisibility());
const TextOf = (page, selector) => page.$eval(selector, (element) => element.textContent);
const View = (page) => page.evaluate(() => window.frundakSysop.view());
async function WaitVisible(page, selector) {
  await page.waitForSelector(selector, { visible: true, timeout: 20000 });
}
async function WaitUntil(check, what, timeout = 20000) {
  const t = Date.now();
  assert.ok(await Eventually(check, timeout), `never: ${what}`);
  if (process.env.DEBUGT) console.log(`${what}: ${Date.now() - t} ms`);
}

// A tap on a phone, a click on a desk.
const Press = (page, selector) => (page.frundak.touch ? page.tap(selector) : page.click(selector));

// Typing: on a desk its keys; on a phone the phone's keyboard, which composes each word as it grows and
// then commits it (the typing field has the focus once the screen is tapped, as a thumb taps it).
async function Type(page, text) {
  if (!page.frundak.touch) return page.keyboard.type(text);
  if (!(await page.evaluate(() => document.activeElement.id === "typing"))) await page.tap("#terminal");
  assert.ok(await page.evaluate(() => document.activeElement.id === "typing"), "the typing field has no focus");
  const cdp = await page.createCDPSession();
  const words = text.split(" ");
  for (const [i, word] of words.entries()) {
    for (let length = 1; length <= word.length; length++) {
      const growing = word.slice(0, length);
      await cdp.send("Input.imeSetComposition", { text: growing, selectionStart: length, selectionEnd: length });
    }
    await cdp.send("Input.insertText", { text: i + 1 < words.length ? `${word} ` : word });
  }
  await cdp.detach();
}

const LogIn = (page, options) => SysopLogIn(page, { timeout: 20000, ...options });
// Logged in: the console connected and at the board's list.
async function LoggedIn(page, options) {
  await LogIn(page, options);
  await WaitVisible(page, "#console");
  await WaitUntil(async () => (await View(page)).link === "connected", "the console connected");
  await WaitForText(page, "Frundak sysop console: the nodes");
}

// A text on the page's screen, waited for.
const WaitForText = (page, text, timeout = 20000) => WaitForScreenText(page, text, timeout);

// Waits until the page's screen is the telnet caller's screen model, cell for cell and colour for
// colour, in rows `rows` (the sysop's own status row, 25, is no caller's), the cursor too.
async function SameAsTheCaller(page, caller, rows = [1, 25]) {
  let found = [];
  const same = await Eventually(async () => {
    found = Differences(await PageScreen(page, "frundakSysop"), caller.Screen(), rows);
    return found.length === 0;
  }, 15000);
  assert.ok(same, `${found.length} cells differ:\n${found.slice(0, 20).join("\n")}`);
}

// The node's entry in the page's list: each part's class and text.
function NodeShown(page, node) {
  return page.$eval(`button.node[data-node="${node}"]`, (button) =>
    Object.fromEntries([...button.children].map((span) => [span.className, span.textContent])))
    .catch(() => null);
}
async function WaitForNode(page, node, match, what) {
  let shown = null;
  const t = Date.now();
  const found = await Eventually(async () => {
    shown = await NodeShown(page, node);
    return shown && match(shown);
  });
  if (process.env.DEBUGT) console.log(`node ${what}: ${Date.now() - t} ms`);
  assert.ok(found, `node ${node} never showed ${what}: ${JSON.stringify(shown)}`);
  return shown;
}

async function Attach(page, node) {
  const selector = `button.node[data-node="${node}"]`;
  await WaitVisible(page, selector);
  await Press(page, selector);
  await WaitUntil(async () => (await View(page)).attached === node, `attached to node ${node}`);
}

let browser;
const Group = BrowserGroups(group, (launched) => { browser = launched; });

// A proxy in front of the web port, as nginx is with `proxy_set_header X-Forwarded-Proto`: each request
// head gets the X-Forwarded-* headers given. Cut() ends every connection at once, as a line lost.
async function Proxy(port, headers) {
  const proxy = await HeadProxy(port, (head) => {
    const asked = /^Host: *([^\r\n]*)\r$/im.exec(head.slice(0, -2))?.[1] ?? "";
    const added = Object.entries({ "X-Forwarded-Host": asked, ...headers }).map(([name, value]) => `${name}: ${value}\r\n`);
    return head + added.join("");
  });
  return { ...proxy, url: `http://127.0.0.1:${proxy.port}/sysop` };
}

// A request to the board with a cookie, as a page elsewhere or a script would send it: its status and
// body.
function Ask(board, requestPath, headers = {}) {
  return new Promise((done, fail) => {
    const request = http.request({ host: "127.0.0.1", port: board.webPort, path: requestPath, headers }, (answer) => {
      let body = "";
      answer.on("data", (chunk) => { body += chunk; });
      answer.on("end", () => done({ status: answer.statusCode, body }));
    });
    request.on("upgrade", (answer, socket) => { socket.destroy(); done({ status: answer.statusCode, body: "" }); });
    request.on("error", fail);
    request.end();
  });
}
async function SessionCookie(page) {
  const cookies = await page.frundak.context.cookies();
  const cookie = cookies.find((each) => each.name === "frundak_sysop");
  assert.ok(cookie, JSON.stringify(cookies));
  return `${cookie.name}=${cookie.value}`;
}

// ---- The sysop's page, the same on a desk and on a phone ----

function Tests(device) {
  test("with no sysop account the page says how to make one; through a proxy over plain HTTP it says why it takes no password", async () => {
    const bare = await SysopBoard({ account: false });
    try {
      const page = await OpenPage(browser, SysopUrl(bare), device.open);
      await WaitVisible(page, "#no-accounts");
      assert.match(await TextOf(page, "#no-accounts"), /frundak-host sysop-passwd NAME/);
      assert.equal(await Visible(page, "#login"), false);
      assert.equal(await page.$$eval("input[type=password]", (inputs) => inputs.filter((i) => i.checkVisibility()).length), 0);
      await Close(page);
    } finally {
      await bare.Stop();
    }
    const board = await SysopBoard({ extra: ["--web-proxy", "127.0.0.1"] });
    const proxy = await Proxy(board.webPort, { "X-Forwarded-Proto": "http", "X-Forwarded-For": "192.0.2.7" });
    try {
      const page = await OpenPage(browser, proxy.url, device.open);
      await WaitVisible(page, "#not-secure");
      assert.match(await TextOf(page, "#not-secure-why"), /plain HTTP/);
      assert.equal(await Visible(page, "#login"), false);
      await Close(page);
    } finally {
      proxy.Close();
      await board.Stop();
    }
  });

  test("a wrong password is refused in the board's words and logged; the right one opens the board's console at its list", async () => {
    const board = await SysopBoard();
    try {
      const page = await OpenPage(browser, SysopUrl(board), device.open);
      await LogIn(page, { password: "not the password" });
      await WaitUntil(async () => (await TextOf(page, "#login-error")) !== "", "the refusal shown");
      assert.equal(await TextOf(page, "#login-error"), kWrong);
      assert.equal(await page.$eval("#login-password", (input) => input.value), "");
      await WaitForLog(board, "Sysop login refused for ann from 127.0.0.1: wrong name, password or code");
      await LoggedIn(page);
      assert.equal(await TextOf(page, "#sysop-name"), kSysop.name);
      // On a phone: its own device scale, and the list as wide as the phone, nothing wider.
      if (device.sideways) {
        assert.equal(await page.evaluate(() => window.devicePixelRatio), kPhone.scale);
        assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
      }
      assert.deepEqual(await page.evaluate(() => [window.frundakSysop.term.cols, window.frundakSysop.term.rows]), [80, 25]);
      assert.equal(await Visible(page, "#no-nodes"), true);
      await WaitForLog(board, "Sysop ann from 127.0.0.1 logged in");
      await WaitForLog(board, /Sysop ann from 127\.0\.0\.1 opened a console/);
      assert.ok(!board.Log().includes(kSysop.password));
      await Close(page);
    } finally {
      await board.Stop();
    }
  });

  test("five failures lock the name and the address out: the page says so, the log says so, and so does the console of a page open", async () => {
    const board = await SysopBoard();
    try {
      const open = await OpenPage(browser, SysopUrl(board), device.open);
      await LoggedIn(open);
      const page = await OpenPage(browser, SysopUrl(board), device.open);
      for (let i = 1; i <= 5; i++) {
        await LogIn(page, { password: `guess ${i}` });
        await WaitUntil(async () => (await TextOf(page, "#login-error")) === kWrong && !(await page.$eval("#login-submit", (b) => b.disabled)),
          `failure ${i} answered`);
        await page.$eval("#login-error", (p) => { p.textContent = ""; });
      }
      // Locked out now, the right password too.
      await LogIn(page);
      await WaitUntil(async () => (await TextOf(page, "#login-error")) !== "", "the lock-out shown");
      assert.equal(await TextOf(page, "#login-error"), kLockedOut);
      assert.equal(await Visible(page, "#console"), false);
      await WaitForLog(board, /Sysop logins: the address 127\.0\.0\.1 is locked out until \d\d:\d\d after too many failures/);
      await WaitForLog(board, /Sysop logins: the name ann is locked out until/);
      await WaitForLog(board, "Sysop login refused for ann from 127.0.0.1: locked out");
      await WaitForText(open, "Sysop logins: the ");
      await Close(page);
      await Close(open);
    } finally {
      await board.Stop();
    }
  });

  test(`the list is live: a telnet caller's name, address, way in and state as they change, the last pages; ${kXss} is a name, not an image`, async () => {
    const board = await SysopBoard({ extra: ["--no-follow"], ...kLongPage });
    const caller = Caller(board);
    try {
      const page = await OpenPage(browser, SysopUrl(board), device.open);
      await LoggedIn(page);
      await caller.LogIn(kXss);
      await WaitForNode(page, 1, (shown) => shown.state === "at the menu", "the menu");
      const shown = await NodeShown(page, 1);
      assert.deepEqual([shown.number, shown.caller, shown.where], ["1", kXss, "127.0.0.1 · telnet"]);
      assert.match(shown.online, /^0:\d\d$/);
      const reason = "<b>urgent</b><script>alert(2)</script>";
      await caller.Page(reason);
      const paging = await WaitForNode(page, 1, (entry) => entry.state === "paging", "the page");
      assert.equal(paging.reason, reason);
      assert.ok(await page.$eval('button.node[data-node="1"]', (button) => button.classList.contains("paging")));
      // Not followed: the sysop attaches and turns the page down; the caller declines the message and is
      // back at the menu.
      await Attach(page, 1);
      await WaitVisible(page, "#key-turn-down");
      await Press(page, "#key-turn-down");
      await caller.Until(kOffer);
      caller.Type("n");
      await WaitForNode(page, 1, (entry) => entry.state === "at the menu" && !entry.reason, "the menu again");
      await WaitUntil(async () => (await page.$$("#pages li")).length === 1, "the page in the last pages");
      assert.deepEqual(await page.$$eval("#pages li span", (spans) => spans.map((span) => span.textContent))
        .then((texts) => [texts[0], texts[2]]), [kXss, "node 1 · refused"]);
      // The list's time online goes on by itself.
      const online = (await NodeShown(page, 1)).online;
      await WaitUntil(async () => (await NodeShown(page, 1)).online !== online, "the time online going on");
      assert.equal(await page.$$eval("#console img, #console b, #console script", (found) => found.length), 0);
      assert.ok(!page.frundak.requests.some((url) => /\/x$/.test(url)), page.frundak.requests.join("\n"));
      // The caller leaves: the node goes from the list.
      caller.Close();
      await WaitUntil(async () => (await page.$$("button.node")).length === 0, "the node gone from the list");
      await Close(page);
    } finally {
      caller.Close();
      await board.Stop();
    }
  });

  test("an attach shows the node's present screen; the Chat button takes the chat, both type, the page is the telnet caller's screen cell for cell; ESC ends it", async () => {
    const board = await SysopBoard();
    const caller = Caller(board);
    try {
      await caller.LogIn("Ann Caller");
      const page = await OpenPage(browser, SysopUrl(board), device.open);
      await LoggedIn(page);
      await Attach(page, 1);
      await WaitForLog(board, "Sysop ann from 127.0.0.1 attached to node 1");
      // A phone is turned sideways for the chat: the screen scaled to its width.
      if (device.sideways) {
        await page.setViewport(device.sideways);
        const Width = () => page.$eval("#terminal .xterm-screen", (screen) => screen.getBoundingClientRect().width);
        await WaitUntil(async () => {
          const width = await Width();
          return width > device.sideways.width * 0.9 && width <= device.sideways.width;
        }, "the screen as wide as the phone held sideways");
      }
      // The menu as the caller has it; under it the sysop's own status row (the caller, the state).
      await SameAsTheCaller(page, caller, [1, 24]);
      const status = (await Rows(page))[24];
      assert.ok(status.includes("Ann Caller") && status.includes("at the menu"), status);
      await Press(page, "#key-chat");
      await caller.Until(kGreeting);
      await WaitForText(page, kGreeting);
      caller.Type("Hello sysop, can you hear me?");
      await Type(page, "Loud and clear, Ann.");
      await caller.Until("Loud and clear, Ann.");
      await WaitForText(page, "Hello sysop, can you hear me?");
      await SameAsTheCaller(page, caller);
      // The sysop's letters in the sysop's colours (colorb1=15: bright white capitals), as the caller
      // sees them.
      const shown = await PageScreen(page, "frundakSysop");
      const row = (await Rows(page)).findIndex((text) => text.includes("Loud and clear"));
      assert.equal(shown.rows[row][(await Rows(page))[row].indexOf("Loud")][1], 15);
      await WaitForNode(page, 1, (entry) => entry.state === "in chat", "the chat");
      await page.screenshot({ path: path.join(shots, `sysop-page-${device.name}${device.sideways ? "-landscape" : ""}.png`) });
      await Press(page, "#key-esc");
      await caller.Until(kMenu, 30000);
      await WaitForText(page, kMenu, 30000);
      await SameAsTheCaller(page, caller, [1, 24]);
      await Close(page);
    } finally {
      caller.Close();
      await board.Stop();
    }
  });

  test("a page is followed: it rings (the title, the banner, a sound, a notification), the page attaches to the node, the Chat button takes it; another is turned down with its button", async () => {
    const board = await SysopBoard(kLongPage);
    const caller = Caller(board);
    try {
      const page = await OpenPage(browser, SysopUrl(board), device.open);
      await LoggedIn(page);
      await Press(page, "#list h2");  // the sysop's first tap: the page may sound, and asks to notify
      await caller.LogIn("Ann Caller");
      await WaitForNode(page, 1, (entry) => entry.state === "at the menu", "the menu");
      await caller.Page("My upload stopped half way");
      await WaitVisible(page, "#ringing");
      assert.equal(await TextOf(page, "#ringing-text"), "Node 1 pages: Ann Caller: My upload stopped half way");
      assert.match(await page.title(), /^Page: Ann Caller on node 1 · .*: sysop$/);
      await WaitUntil(() => page.evaluate(() => window.frundakTones.length > 0), "the ring's sound");
      const notification = await page.evaluate(() => window.frundakNotifications.map((shown) =>
        ({ title: shown.title, body: shown.options.body, tag: shown.options.tag })));
      assert.match(notification[0]?.title ?? "", /: Ann Caller pages$/);
      assert.deepEqual([notification[0].body, notification[0].tag], ["My upload stopped half way", "page-1"]);
      await WaitUntil(async () => (await View(page)).attached === 1, "the page attached to the paging node");
      await WaitForText(page, kPagePrompt);
      await WaitVisible(page, "#key-turn-down");
      assert.equal(await TextOf(page, "#key-chat .hint"), "C");
      if (device.sideways) await page.screenshot({ path: path.join(shots, "sysop-page-phone.png") });
      await Press(page, "#key-chat");
      await caller.Until(kGreeting);
      await WaitUntil(async () => !(await Visible(page, "#ringing")), "the ring's end");
      assert.doesNotMatch(await page.title(), /^Page:/);
      assert.ok(await page.evaluate(() => window.frundakNotifications[0].closed));
      await WaitForLog(board, /node 1: Page by Ann Caller \(127\.0\.0\.1\): taken/);
      await Press(page, "#key-esc");
      await caller.Until(kMenu, 30000);
      // The next page turned down with its button: the caller is offered the message.
      await caller.Page("Only a quick question");
      await WaitUntil(async () => (await TextOf(page, "#ringing-text")).includes("Only a quick question"), "the second ring");
      await WaitForText(page, kPagePrompt);
      await WaitVisible(page, "#key-turn-down");
      await Press(page, "#key-turn-down");
      await caller.Until(kOffer);
      await WaitUntil(async () => !(await Visible(page, "#ringing")), "the second ring's end");
      await WaitForLog(board, /node 1: Page by Ann Caller \(127\.0\.0\.1\): refused/);
      await Close(page);
    } finally {
      caller.Close();
      await board.Stop();
    }
  });

  test("a terminal console that has the node's keyboard leaves the page read-only, and the page says so", async () => {
    const board = await SysopBoard({ extra: ["--no-follow"] });
    const caller = Caller(board);
    let terminal = null;
    try {
      await caller.LogIn("Ann Caller");
      terminal = board.Sysop(1);
      await WaitUntil(() => terminal.screen.includes(kMenu), "the terminal console attached");
      const page = await OpenPage(browser, SysopUrl(board), device.open);
      await LoggedIn(page);
      await Attach(page, 1);
      await WaitUntil(async () => (await View(page)).readOnly, "read-only");
      await WaitVisible(page, "#read-only");
      assert.ok(await page.$eval("#typing", (field) => field.disabled));
      const enabled = await page.$$eval("#buttons button", (all) => all.filter((b) => !b.hidden && !b.disabled).map((b) => b.id));
      assert.deepEqual(enabled, ["key-back"]);
      await WaitForLog(board, "Sysop ann from 127.0.0.1 attached to node 1 (read-only: another console has its keyboard)");
      await Press(page, "#key-back");
      await WaitUntil(async () => (await View(page)).attached === 0, "back at the list");
      await Close(page);
    } finally {
      terminal?.kill("SIGTERM");
      caller.Close();
      await board.Stop();
    }
  });

  test("logout: the console's WebSocket closes, and the cookie opens nothing any more", async () => {
    const board = await SysopBoard();
    try {
      const page = await OpenPage(browser, SysopUrl(board), device.open);
      await LoggedIn(page);
      const cookie = await SessionCookie(page);
      const origin = `http://127.0.0.1:${board.webPort}`;
      assert.equal(JSON.parse((await Ask(board, "/sysop/api/state", { Cookie: cookie })).body).sysop, kSysop.name);
      await Press(page, "#logout");
      await WaitVisible(page, "#login");
      assert.equal(await TextOf(page, "#entry-note"), "You have logged out.");
      // The page closes its console as it shows the login; a bye the board sent first says why.
      await WaitUntil(() => page.evaluate(() => window.frundakCloses.length === 1), "the console closed");
      assert.deepEqual(await page.evaluate(() => window.frundakCloses), [1000]);
      const bye = (await page.evaluate(() => window.frundakEvents)).find((event) => event.type === "bye");
      assert.ok(!bye || bye.reason === "Logged out.", JSON.stringify(bye));
      await WaitForLog(board, "Sysop ann from 127.0.0.1 logged out");
      await WaitForLog(board, "The console of sysop ann from 127.0.0.1 ended");
      assert.equal(JSON.parse((await Ask(board, "/sysop/api/state", { Cookie: cookie })).body).sysop, null);
      assert.equal((await Ask(board, "/sysop/api/push", { Cookie: cookie })).status, 401);
      const upgrade = { Cookie: cookie, Origin: origin, Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13",
        "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Protocol": "frundak-sysop" };
      assert.equal((await Ask(board, "/sysop/ws", upgrade)).status, 403);
      // The page loaded again asks for the login, and nothing of the console comes back.
      await page.reload();
      await WaitVisible(page, "#login");
      await Close(page);
    } finally {
      await board.Stop();
    }
  });

  test("expiry: a session at its most ends the open console with the board's word; an idle one asks for the login when the page comes back", async () => {
    const most = 10;
    let board = await SysopBoard({ env: { FRUNDAK_SYSOP_SESSION_LIMITS: `600,${most}` } });
    try {
      const page = await OpenPage(browser, SysopUrl(board), device.open);
      await LoggedIn(page);
      await WaitVisible(page, "#login");  // within `most` seconds of the login
      assert.equal(await TextOf(page, "#entry-note"), "The session has ended: log in again.");
      assert.deepEqual((await page.evaluate(() => window.frundakEvents)).at(-1),
        { type: "bye", reason: "The session has ended: log in again." });
      await Close(page);
    } finally {
      await board.Stop();
    }
    const idle = 8;
    board = await SysopBoard({ env: { FRUNDAK_SYSOP_SESSION_LIMITS: `${idle},600` } });
    try {
      let page = await OpenPage(browser, SysopUrl(board), device.open);
      const context = page.frundak.context;
      await LoggedIn(page);
      // Closed and opened again within the idle time, the page keeps its session.
      await page.close();
      await WaitForLog(board, "The console of sysop ann from 127.0.0.1 ended");
      page = await OpenPage(browser, SysopUrl(board), { ...device.open, context });
      await WaitVisible(page, "#console");
      await page.close();
      await WaitUntil(() => board.Log().split("The console of sysop ann from 127.0.0.1 ended").length === 3, "the second end");
      // The session was last used by its console, before the board logged the console's end: from the
      // line seen, the idle time is the board's own deadline, past which the session is gone.
      const seen = Date.now();
      await new Promise((done) => setTimeout(done, seen + idle * 1000 + 100 - Date.now()));
      page = await OpenPage(browser, SysopUrl(board), { ...device.open, context });
      await WaitVisible(page, "#login");
      await Close(page);
    } finally {
      await board.Stop();
    }
  });
}

Group("desktop", kDevices.desktop.launch, () => Tests(kDevices.desktop));
Group("phone", kDevices.phone.launch, () => Tests(kDevices.phone));
