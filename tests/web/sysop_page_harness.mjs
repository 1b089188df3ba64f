// What the browser tests of the sysop's page share: what a page watches from inside (policy violations,
// the tones started, the console's WebSocket, notifications, a push manager), a page opened with its
// errors and alerts kept, and the page's service worker as DevTools reaches it.
import { after, before } from "node:test";
import assert from "node:assert/strict";

import { Eventually, LaunchBrowser } from "./web_harness.mjs";

// In the page, before its own script: policy violations and the tones started, always; with `sockets`
// the console's WebSocket messages (text as values) and how each closed; with `notifications` a
// Notification that records what it was made with and how often its permission was asked; with `push`
// a push manager that subscribes without the browser's push service (out of reach here) and keeps its
// subscription in the page's storage. It runs in the page, so it uses nothing from outside itself.
export function PageWatchers({ sockets = false, notifications = false, push = false } = {}) {
  window.frundakViolations = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    window.frundakViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
  if (sockets) {
    window.frundakEvents = [];
    window.frundakCloses = [];
    const NativeSocket = window.WebSocket;
    window.WebSocket = class extends NativeSocket {
      constructor(...args) {
        super(...args);
        this.addEventListener("message", (event) => {
          if (typeof event.data === "string") window.frundakEvents.push(JSON.parse(event.data));
        });
        this.addEventListener("close", (event) => window.frundakCloses.push(event.code));
      }
    };
  }
  window.frundakTones = [];
  const NativeAudio = window.AudioContext;
  window.AudioContext = class extends NativeAudio {
    createOscillator() {
      const oscillator = super.createOscillator();
      const start = oscillator.start.bind(oscillator);
      oscillator.start = (...args) => {
        window.frundakTones.push(oscillator.frequency.value);
        return start(...args);
      };
      return oscillator;
    }
  };
  if (notifications) {
    window.frundakNotifications = [];
    window.frundakAsked = 0;
    window.Notification = class {
      static permission = "default";
      static requestPermission() {
        window.frundakAsked++;
        this.permission = "granted";
        return Promise.resolve("granted");
      }
      constructor(title, options) {
        this.title = title;
        this.options = options;
        this.closed = false;
        window.frundakNotifications.push(this);
      }
      close() { this.closed = true; }
    };
  }
  if (push) {
    const Base64Url = (bytes) => btoa(String.fromCharCode(...bytes)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
    const Fake = (stored) => stored && {
      endpoint: stored.endpoint, expirationTime: null, options: { applicationServerKey: new Uint8Array(stored.key).buffer },
      toJSON: () => ({ endpoint: stored.endpoint, expirationTime: null, keys: { p256dh: stored.p256dh, auth: stored.auth } }),
      unsubscribe: async () => {
        localStorage.removeItem("test-push");
        localStorage.setItem("test-unsubscribed", String(Number(localStorage.getItem("test-unsubscribed") ?? 0) + 1));
        return true;
      },
    };
    PushManager.prototype.getSubscription = async () => Fake(JSON.parse(localStorage.getItem("test-push") ?? "null"));
    PushManager.prototype.subscribe = async (options) => {
      const point = new Uint8Array(65);
      point[0] = 4;
      const stored = {
        endpoint: `https://push.example.invalid/send/${Math.random().toString(36).slice(2)}`,
        key: Array.from(new Uint8Array(options.applicationServerKey)), p256dh: Base64Url(point),
        auth: Base64Url(new Uint8Array(16).fill(7)), userVisibleOnly: options.userVisibleOnly,
      };
      localStorage.setItem("test-push", JSON.stringify(stored));
      return Fake(stored);
    };
  }
}

// A page of the sysop's in a browser context of its own (its cookies and storage) unless `context` is
// given, watched as PageWatchers takes `watch`; page.frundak keeps its script errors, its alerts (each
// dismissed), the addresses it asked for, its context, and `touch` (it is used with taps and the phone's
// keyboard).
export async function OpenSysopPage(browser, url,
  { viewport = { width: 1280, height: 800 }, context = null, agent = null, touch = false, watch = {} } = {}) {
  const owner = context ?? await browser.createBrowserContext();
  const page = await owner.newPage();
  if (agent) await page.setUserAgent(agent);
  page.frundak = { errors: [], dialogs: [], requests: [], context: owner, touch };
  page.on("pageerror", (error) => page.frundak.errors.push(error.message));
  page.on("request", (request) => page.frundak.requests.push(request.url()));
  page.on("dialog", (dialog) => {
    page.frundak.dialogs.push(dialog.message());
    dialog.dismiss();
  });
  await page.setViewport(viewport);
  await page.evaluateOnNewDocument(PageWatchers, watch);
  await page.goto(url);
  return page;
}

// The page was clean: no policy violation, no script error, no alert.
export async function Clean(page) {
  assert.deepEqual(await page.evaluate(() => window.frundakViolations), []);
  assert.deepEqual(page.frundak.errors, []);
  assert.deepEqual(page.frundak.dialogs, []);
}

// The page's service worker at `origin`, for DevTools (through a page of its own, `helper`, which
// outlives the sysop's): its registration, the notifications it shows (its calls to the browser's
// showNotification, once the browser took them: chromium headless may drop a shown notification from
// getNotifications() when asked at once), a push of `text` delivered to it, and a tap on the last
// notification, dispatched to the worker's own handler.
export async function ServiceWorker(browser, origin) {
  const helper = await browser.defaultBrowserContext().newPage();
  const cdp = await helper.createCDPSession();
  const registrations = new Map();
  const activated = new Set();
  cdp.on("ServiceWorker.workerRegistrationUpdated", ({ registrations: updated }) => {
    for (const registration of updated) registrations.set(registration.scopeURL, registration.registrationId);
  });
  cdp.on("ServiceWorker.workerVersionUpdated", ({ versions }) => {
    for (const version of versions) if (version.status === "activated") activated.add(version.registrationId);
  });
  await cdp.send("ServiceWorker.enable");
  const scope = `${origin}/sysop/`;
  assert.ok(await Eventually(() => activated.has(registrations.get(scope))), [...registrations.keys()].join(" "));
  const id = registrations.get(scope);
  const target = await browser.waitForTarget((t) => t.type() === "service_worker" && t.url() === `${origin}/sysop/sw.js`);
  const worker = await target.worker();
  await worker.evaluate(() => {
    const show = self.registration.showNotification.bind(self.registration);
    self.frundakShown = [];
    self.registration.showNotification = (title, options) =>
      show(title, options).then(() => { self.frundakShown.push({ title, options }); });
  });
  return {
    helper,
    Push: (text) => cdp.send("ServiceWorker.deliverPushMessage", { origin, registrationId: id, data: text }),
    Shown: () => worker.evaluate(() => self.frundakShown.map(({ title, options }) =>
      ({ title, body: options.body, tag: options.tag, node: options.data?.node }))),
    // Opening a window is the browser's to allow on a real tap only: with `takeOpen` the worker's call
    // is taken instead, and what it opens is answered.
    async Tap(takeOpen = false) {
      await worker.evaluate((take) => {
        if (take) self.clients.openWindow = async (url) => { self.frundakOpened = url; };
        const { options } = self.frundakShown.at(-1);
        const tap = new ExtendableEvent("notificationclick");
        Object.defineProperty(tap, "notification", { value: { tag: options.tag, data: options.data, close() {} } });
        self.dispatchEvent(tap);
      }, takeOpen);
      return takeOpen ? Eventually(() => worker.evaluate(() => self.frundakOpened)) : null;
    },
  };
}

// The sysop's account the tests make and log in with, and the login's refusal in the board's words.
export const kSysop = { name: "ann", password: "correct horse battery" };
export const kWrong = "The name, the password or the code is wrong.";
// The phone that chromium emulates: its viewport, its device scale, its user agent.
export const kPhone = {
  width: 393, height: 852, scale: 3,
  agent: "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Mobile Safari/537.36",
};

// The login form filled in and sent (a tap on a phone, else a click), once it shows within `timeout` ms.
export async function LogIn(page,
  { name = kSysop.name, password = kSysop.password, tap = page.frundak?.touch ?? false, timeout = 15000 } = {}) {
  await page.waitForSelector("#login-name", { visible: true, timeout });
  await page.$eval("#login-name", (input) => { input.value = ""; });
  await page.type("#login-name", name);
  await page.type("#login-password", password);
  if (tap) await page.tap("#login-submit"); else await page.click("#login-submit");
}

// The console's screen as xterm.js holds it: each row's text.
export function Rows(page) {
  return page.evaluate(() => {
    const buffer = window.frundakSysop.term.buffer.active;
    return Array.from({ length: 25 }, (_, y) => buffer.getLine(y)?.translateToString(true) ?? "");
  });
}
export async function WaitForText(page, text, timeout = 15000) {
  const found = await Eventually(async () => (await Rows(page)).some((row) => row.includes(text)), timeout);
  assert.ok(found, `never on the page's screen: ${text}\n${(await Rows(page)).join("\n")}`);
}

// A file's groups of tests (`chosen`: the one to run, or "all"), which share one browser: the first group
// that runs launches it (its `launchArgs` added, autoplay left to a user's gesture) and hands it to
// `Launched`; it closes when the file's tests are over. Answers Group(name, launchArgs, body).
export function BrowserGroups(chosen, Launched) {
  let browser = null;
  after(async () => { if (browser) await browser.close(); });
  return (name, launchArgs, body) => {
    if (chosen !== "all" && chosen !== name) return;
    before(async () => {
      browser = browser ?? await LaunchBrowser(["--autoplay-policy=user-gesture-required", ...launchArgs]);
      Launched(browser);
    });
    body();
  };
}
