// A page reaches the sysop's phone, the whole path in a real browser: the board with its web side and
// the sysop's page, a telnet caller who pages, the board's push child, and the push service stand-in
// of the console's tests (tests/console/push/push_service.py: it checks each request's VAPID token and
// decrypts the message with the browser's keys). The sysop allows notifications in headless chromium,
// the page's service worker registers and the page subscribes through the board's own API; the message
// the board sent, as the stand-in decrypted it, is handed to the worker with DevTools'
// ServiceWorker.deliverPushMessage; its notification names the caller, and its tap opens the node, where
// the page takes the chat. chromium's pushManager.subscribe needs its maker's push service, out of
// reach here: the page's subscribe answers with a subscription to the stand-in instead (its endpoint and
// keys), which the page then sends to the board as it sends any.
// Run: node sysop_push_test.mjs; skipped (77), saying why, without chromium, puppeteer-core or python3's
// cryptography.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";

import { Board, Eventually, LaunchBrowser, SkipWithoutBrowser, TelnetCall, kSkip, source } from "./web_harness.mjs";
import { LogIn, ServiceWorker, kSysop } from "./sysop_page_harness.mjs";

SkipWithoutBrowser();
const python = process.env.FRUNDAK_PYTHON || "python3";
if (spawnSync(python, ["-c", "import cryptography"]).status !== 0) {
  console.log("skipped: the push service stand-in needs python3-cryptography");
  process.exit(kSkip);
}

const kReason = "printer on fire";

// The stand-in: its port and the browser's keys it made, then one line a request it took.
async function PushService() {
  const child = spawn(python, [path.join(source, "tests/console/push/push_service.py")],
    { stdio: ["pipe", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  const taken = [];
  const Fields = (line) => Object.fromEntries(line.split("\t").map((pair) => {
    const at = pair.indexOf("=");
    return [pair.slice(0, at), pair.slice(at + 1)];
  }));
  const first = await new Promise((done) => lines.once("line", done));
  lines.on("line", (line) => taken.push({ ...Fields(line), seen: Date.now() }));
  const { port, p256dh, auth } = Fields(first);
  return {
    taken, p256dh, auth,
    Endpoint: (name) => `http://127.0.0.1:${port}/push/${name}`,
    Stop() { child.stdin.end(); },
  };
}

// A telnet caller of the board (TelnetCall's): what it shows as text, control sequences (colours,
// moves) left out.
function Caller(port) {
  const call = TelnetCall(port);
  const text = call.Text;
  call.Text = () => text().replace(/\x1b\[[0-9;?]*[A-Za-z]/g, "");
  return call;
}

// In the page, before its own script: Notification's permission as the sysop gave it, and a push
// manager whose subscription is the stand-in's, the one thing chromium cannot do offline.
function SubscribeToStandIn(subscription) {
  let made = null;
  PushManager.prototype.getSubscription = async () => made;
  PushManager.prototype.subscribe = async (options) => {
    window.frundakSubscribedWith = Array.from(new Uint8Array(options.applicationServerKey));
    made = {
      endpoint: subscription.endpoint, expirationTime: null, options: { applicationServerKey: options.applicationServerKey },
      toJSON: () => ({ endpoint: subscription.endpoint, expirationTime: null, keys: { p256dh: subscription.p256dh, auth: subscription.auth } }),
      unsubscribe: async () => true,
    };
    return made;
  };
}

let browser = null;
let board = null;
let service = null;

before(async () => {
  service = await PushService();
  // A page that rings long enough for the sysop to take it from a notification.
  board = new Board(2, ["--push-contact", "mailto:sysop@bbs.example.org", "--no-follow"],
    { ini: { pagelen: "30" }, tune: "440 1000\n" });
  board.Account(kSysop.name, kSysop.password);
  await board.Start();
  browser = await LaunchBrowser();
});

after(async () => {
  await browser?.close();
  await board?.Stop();
  service?.Stop();
  if (board) fs.rmSync(board.root, { recursive: true, force: true });
});

async function LoggedIn(page) {
  await LogIn(page);
  await page.waitForSelector("#console", { visible: true, timeout: 15000 });
}

const Attached = (page) => page.evaluate(() => window.frundakSysop.view().attached);

test("a caller's page reaches the worker through the board's push, its notification opens the node and the page takes the chat", async () => {
  const origin = `http://127.0.0.1:${board.webPort}`;
  const context = browser.defaultBrowserContext();
  await context.overridePermissions(origin, ["notifications"]);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  const endpoint = service.Endpoint("ok-phone");
  const state = await (await fetch(`${origin}/sysop/api/state`)).json();
  await page.evaluateOnNewDocument(SubscribeToStandIn, { endpoint, p256dh: service.p256dh, auth: service.auth });
  await page.goto(`${origin}/sysop`);
  await LoggedIn(page);
  const vapidKey = await page.evaluate(async () => (await (await fetch("/sysop/api/state")).json()).vapidKey);
  assert.equal(typeof vapidKey, "string", JSON.stringify(state));

  // Notify me of pages on this device: the worker registers, the page subscribes with the board's key
  // and the board keeps the subscription.
  await page.waitForSelector("#push-enable", { visible: true, timeout: 15000 });
  await page.click("#push-enable");
  await Eventually(async () => (await page.$$("#devices li")).length === 1);
  assert.equal(await page.$eval("#push-note", (note) => note.textContent), "This device is notified of pages.");
  assert.equal(Buffer.from(await page.evaluate(() => window.frundakSubscribedWith)).toString("base64url"), vapidKey);
  assert.equal(fs.statSync(path.join(board.data, "push.db")).mode & 0o777, 0o600);
  const worker = await ServiceWorker(browser, origin);

  // A telnet caller pages: the stand-in takes the board's push, signed and encrypted for the browser.
  const caller = Caller(board.port);
  assert.ok(await Eventually(() => caller.Text().includes("What is your name?")), caller.Text());
  caller.socket.write("Ann\r");
  assert.ok(await Eventually(() => caller.Text().includes("Your choice:")), caller.Text());
  caller.socket.write("p");
  assert.ok(await Eventually(() => caller.Text().includes("Why would you like to chat")), caller.Text());
  const enter = Date.now();
  caller.socket.write(kReason + "\r");
  assert.ok(await Eventually(() => service.taken.length > 0), board.Log());
  const [push] = service.taken;
  console.log(`the push reached the stand-in ${push.seen - enter} ms after the caller's Enter`);
  assert.equal(push.path, "/push/ok-phone");
  assert.equal(push.check, "ok");
  assert.equal(push.urgency, "high");
  assert.ok(Number(push.ttl) > 0 && Number(push.ttl) <= 120, push.ttl);
  const message = Buffer.from(push.payload, "base64url").toString("utf8");
  const news = JSON.parse(message);
  assert.deepEqual({ kind: news.kind, caller: news.caller, reason: news.reason, node: news.node, board: news.board },
    { kind: "page", caller: "Ann", reason: kReason, node: 1, board: state.board });
  assert.equal(new URL(news.url).hash, "#node=1");

  // Delivered to the worker as the push service would: the notification names the board and the caller.
  await page.bringToFront();
  await worker.Push(message);
  await Eventually(async () => (await worker.Shown()).length > 0);
  const [shown] = await worker.Shown();
  assert.deepEqual(shown, { title: `${state.board}: Ann pages`, body: kReason, tag: "page-1", node: 1 });

  // Its tap with the page open attaches to the node (the console stays at its list by itself here),
  // and the page's Chat button takes the chat: the caller is in it.
  assert.ok(!(await Attached(page)), "attached before the tap");
  await worker.Tap();
  assert.ok(await Eventually(async () => (await Attached(page)) === 1), "the page did not attach to node 1");
  await page.waitForSelector("#key-chat:not([disabled])", { timeout: 15000 });
  await page.click("#key-chat");
  assert.ok(await Eventually(() => caller.Text().includes("Hello! The sysop is here.")), `${caller.Text()}\n${board.Log()}`);

  // With no page open, the tap opens the sysop's page on that node.
  await page.close();
  await worker.Push(message);
  await Eventually(async () => (await worker.Shown()).length > 1);
  const opened = await worker.Tap(true);
  assert.equal(opened, `${origin}/sysop#node=1`);
  // The page at that address, with the session still open, attaches to the node by itself.
  const reopened = await context.newPage();
  reopened.on("pageerror", (error) => errors.push(error.message));
  await reopened.goto(opened);
  assert.ok(await Eventually(async () => (await Attached(reopened)) === 1), "the opened page did not attach to node 1");
  await reopened.close();
  // Where the session ended (a browser without its cookie), the login comes first, then the node.
  const elsewhere = await browser.createBrowserContext();
  const fresh = await elsewhere.newPage();
  fresh.on("pageerror", (error) => errors.push(error.message));
  await fresh.goto(opened);
  await LoggedIn(fresh);
  assert.ok(await Eventually(async () => (await Attached(fresh)) === 1), "the page did not attach to node 1 after the login");
  await elsewhere.close();
  assert.deepEqual(errors, []);
  caller.socket.destroy();
  await worker.helper.close();
});
