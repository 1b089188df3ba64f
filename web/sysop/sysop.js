// The sysop's page: one more sysop console, in a browser (the protocol: docs/sysop-page.md). The board runs
// the console for the page and sends what it draws (UTF-8 and ANSI for an 80 x 25 terminal) in binary
// messages, and what the page needs to know in JSON (the nodes, attached or back at the list, a page
// ringing, a bell, a goodbye). The page shows the screen in xterm.js, the nodes as a list that fits a
// phone held upright, and sends the bytes a terminal sends for what is typed and for its buttons. What
// is attached, what rings and the sysop's availability come from the board: the page keeps no state
// machine of the console's own. Nothing a caller typed is ever put in as HTML: only as text.
"use strict";

(() => {
  const kColumns = 80;
  const kRows = 25;
  const { kVga, MakeTranslator } = FrundakDos;  // web/src/dos_screen.js
  const kIcon = "/sysop/icon.png";
  const kSocketPath = "/sysop/ws";
  const kSubprotocol = "frundak-sysop";
  const kWorker = "/sysop/sw.js";
  const kWorkerScope = "/sysop/";
  const kAskedKey = "frundak-sysop-notifications-asked";
  const kPushKey = "frundak-sysop-push";
  const kDetach = "\x1d";  // Ctrl-]: back to the list
  const kWantedFor = 15000;  // how long a node asked for (#node=N, a notification) waits to be running
  const kAttachingFor = 3000;  // how long digits sent wait for the console's answer

  // The sysop's keys a phone has not, as buttons, with the bytes a terminal sends for them. Each works
  // while a node is attached and its keyboard is this console's; `always`: read-only too; `paging`: shown
  // only while the attached node pages; `ask`: asked first, since a thumb slips; `pagingBytes` and
  // `pagingHint`: what it sends and says while the attached node pages.
  const kButtons = [
    { id: "back", label: "Back", hint: "Ctrl-]", bytes: kDetach, always: true },
    // While the node pages, its page dialogue takes C: the plug-in keeps Alt-C for itself as it runs.
    { id: "chat", label: "Chat", hint: "Alt-C", bytes: "\x1bc", pagingBytes: "c", pagingHint: "C" },
    { id: "turn-down", label: "Turn down", hint: "A", bytes: "a", paging: true },
    { id: "hang-up", label: "Hang up", hint: "Alt-H", bytes: "\x1bh", ask: "Hang up on CALLER?" },
    { id: "lock-out", label: "Lock out", hint: "Alt-L", bytes: "\x1bl", ask: "Lock CALLER out of the board?" },
    { id: "esc", label: "ESC", hint: "end chat", bytes: "\x1b" },
    { id: "tab", label: "TAB", hint: "style", bytes: "\t" },
    { id: "clear", label: "Clear", hint: "Ctrl-C", bytes: "\x03" },
    { id: "dump", label: "Dump", hint: "Ctrl-D", bytes: "\x04" },
    { id: "redraw", label: "Redraw", hint: "Ctrl-R", bytes: "\x12" },
    { id: "help", label: "Help", hint: "Ctrl-Z", bytes: "\x1a" },
  ];
  // Keys that are no text, as xterm sends them; Enter and Backspace come through the typing field.
  const kKeys = {
    Tab: "\t", Escape: "\x1b",
    ArrowUp: "\x1b[A", ArrowDown: "\x1b[B", ArrowRight: "\x1b[C", ArrowLeft: "\x1b[D",
    Home: "\x1b[H", End: "\x1b[F", Insert: "\x1b[2~", Delete: "\x1b[3~", PageUp: "\x1b[5~", PageDown: "\x1b[6~",
    F1: "\x1bOP", F2: "\x1bOQ", F3: "\x1bOR", F4: "\x1bOS", F5: "\x1b[15~", F6: "\x1b[17~", F7: "\x1b[18~",
    F8: "\x1b[19~", F9: "\x1b[20~", F10: "\x1b[21~",
  };
  const kCtrlKeys = { BracketRight: "\x1d", BracketLeft: "\x1b", Backslash: "\x1c" };
  // The console's H turns the availability over in this order.
  const kAvailability = [
    { name: "hours", label: "By the hours" },
    { name: "available", label: "Available now" },
    { name: "away", label: "Away" },
  ];

  const $ = (id) => document.getElementById(id);
  // This device's storage, which a private window may refuse: then nothing is remembered.
  const Storage = {
    Get(key) {
      try {
        return localStorage.getItem(key);
      } catch {
        return null;
      }
    },
    Set(key, value) {
      try {
        if (value === null) localStorage.removeItem(key); else localStorage.setItem(key, value);
      } catch {
        // not remembered
      }
    },
  };
  const Text = (value) => (typeof value === "string" ? value : "");
  const NodeNumber = (value) => (Number.isInteger(value) && value > 0 && value < 10000 ? value : 0);
  function Element(tag, className, text) {
    const element = document.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
  }

  // xterm.js writes its theme, its cell sizes and its scrollbar into <style> elements. The page's policy
  // (style-src 'self') applies none of them and reports each one: here its <style> elements are made
  // inert, their text going into a stylesheet constructed for the document, which the policy allows.
  function ConstructedStyles() {
    const make = Document.prototype.createElement;
    Document.prototype.createElement = function (name, options) {
      if (String(name).toLowerCase() !== "style") return make.call(this, name, options);
      const owner = this;
      const element = make.call(owner, "template");
      const sheet = new CSSStyleSheet();
      let text = "";
      const property = {
        configurable: true,
        get: () => text,
        set: (value) => {
          text = String(value);
          sheet.replaceSync(text);
        },
      };
      Object.defineProperties(element, { textContent: property, innerText: property });
      const remove = element.remove.bind(element);
      element.remove = () => {
        owner.adoptedStyleSheets = owner.adoptedStyleSheets.filter((adopted) => adopted !== sheet);
        remove();
      };
      owner.adoptedStyleSheets = [...owner.adoptedStyleSheets, sheet];
      return element;
    };
  }
  ConstructedStyles();

  // What the page knows. `attached`: the node the console shows (0: the list); `wanted`: a node to attach
  // once the console is at the list and the node is running (a tap, #node=N, a notification).
  const view = {
    state: null,  // the board's /sysop/api/state
    nodes: [],
    pages: [],
    availability: "hours",
    hours: "",
    nodesAt: 0,  // when the nodes came, for their time online
    attached: 0,
    readOnly: false,
    wanted: 0,
    wantedUntil: 0,
    attachingUntil: 0,  // digits were sent at the list: until the console answers, nothing more is typed
    tappedMeanwhile: false,  // and another node was tapped before it did
    ringing: new Map(),  // node -> { caller, reason, notification }
  };

  // The screen: 80 x 25, keys never typed into xterm.js itself (the typing field has them).
  const term = new Terminal({
    cols: kColumns, rows: kRows, theme: kVga, customGlyphs: true,
    fontFamily: "VT323, monospace", fontSize: 20, fontWeight: "normal", fontWeightBold: "normal",
    drawBoldTextInBrightColors: true, cursorBlink: false, cursorStyle: "underline",
    cursorInactiveStyle: "underline", scrollback: 0, disableStdin: true, allowProposedApi: true,
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  let termOpened = false;
  const phoneLayout = matchMedia("(max-width: 899px), (max-height: 560px)");
  const coarsePointer = matchMedia("(pointer: coarse)");

  function OpenTerminal() {
    if (termOpened || $("screen").offsetParent === null) return;
    termOpened = true;
    term.open($("terminal"));
    try {
      term.loadAddon(new WebglAddon.WebglAddon());
    } catch (failure) {
      // no WebGL here: xterm.js draws with the DOM
    }
  }

  // The largest font at which the 80 x 25 screen fits its box; on a phone, at which it fits the width
  // (held sideways the screen is as wide as the phone, and the page scrolls to the cursor).
  function Scale() {
    OpenTerminal();
    if (!termOpened || $("screen").offsetParent === null) return;
    const widthOnly = phoneLayout.matches;
    let low = 4;
    let high = 64;
    while (low < high) {
      const size = Math.ceil((low + high) / 2);
      term.options.fontSize = size;
      const proposed = fit.proposeDimensions();
      if (proposed && proposed.cols >= kColumns && (widthOnly || proposed.rows >= kRows)) low = size; else high = size - 1;
    }
    term.options.fontSize = low;
    term.resize(kColumns, kRows);
  }

  // On a phone the screen may be taller than the window: the cursor's row is kept in sight, between the
  // header and the keys.
  let cursorCheck = 0;
  function KeepCursorInView() {
    cursorCheck = 0;
    if (!phoneLayout.matches || !view.attached || !term.element) return;
    const box = term.element.getBoundingClientRect();
    const row = box.height / kRows;
    const y = box.top + (term.buffer.active.cursorY + 0.5) * row;
    const top = document.querySelector("#console header").getBoundingClientRect().bottom;
    const bottom = $("keys").getBoundingClientRect().top;
    if (y - row / 2 >= top && y + row / 2 <= bottom) return;
    window.scrollBy(0, y - (top + bottom) / 2);
  }
  term.onCursorMove(() => {
    if (!cursorCheck) cursorCheck = requestAnimationFrame(KeepCursorInView);
  });

  // The board's JSON API: a form in, JSON out, the session in a cookie the page never sees.
  async function Api(method, path, fields) {
    const init = { method, credentials: "same-origin", cache: "no-store", headers: { Accept: "application/json" } };
    if (fields) {
      init.headers["Content-Type"] = "application/x-www-form-urlencoded";
      init.body = new URLSearchParams(fields).toString();
    }
    let response;
    try {
      response = await fetch(path, init);
    } catch {
      return { ok: false, status: 0, body: {}, error: "The board cannot be reached." };
    }
    let body = {};
    try {
      body = await response.json();
    } catch {
      body = {};
    }
    if (body === null || typeof body !== "object") body = {};
    const error = Text(body.error) || `The board answered ${response.status}.`;
    if (response.status === 401 && path !== "/sysop/api/login" && view.state?.sysop) SessionEnded();
    return { ok: response.ok, status: response.status, body, error };
  }

  // ---- Entering: the board's state, the login ----

  let startTries = 0;
  async function Start(note) {
    const answer = await Api("GET", "/sysop/api/state");
    if (!answer.ok) {
      $("loading").hidden = false;
      $("loading").textContent = `${answer.error} Trying again…`;
      setTimeout(() => Start(note), Math.min(30, 2 ** startTries++) * 1000);
      return;
    }
    startTries = 0;
    $("loading").hidden = true;
    view.state = answer.body;
    if (view.state.sysop) ShowConsole(); else ShowEntry(note);
  }

  function BoardName() { return Text(view.state?.board) || "The board"; }

  function ShowEntry(note) {
    const state = view.state ?? {};
    CloseSocket();
    $("console").hidden = true;
    $("entry").hidden = false;
    $("entry-board").textContent = BoardName();
    document.title = `${BoardName()}: sysop`;
    $("entry-note").hidden = !note;
    $("entry-note").textContent = note ?? "";
    $("no-accounts").hidden = state.accounts !== false;
    $("not-secure").hidden = state.accounts === false || state.secure !== false;
    $("not-secure-why").textContent = Text(state.why);
    const form = state.accounts !== false && state.secure !== false;
    $("login").hidden = !form;
    if (form && !coarsePointer.matches) ($("login-name").value ? $("login-password") : $("login-name")).focus();
  }

  $("login").addEventListener("submit", async (event) => {
    event.preventDefault();
    const submit = $("login-submit");
    $("login-error").textContent = "";
    submit.disabled = true;
    submit.textContent = "Logging in…";
    const answer = await Api("POST", "/sysop/api/login", {
      name: $("login-name").value.trim(), password: $("login-password").value, code: $("login-code").value.trim(),
    });
    submit.disabled = false;
    submit.textContent = "Log in";
    $("login-password").value = "";
    $("login-code").value = "";
    if (!answer.ok) {
      $("login-error").textContent = answer.error;
      $("login-password").focus();
      return;
    }
    Start();
  });

  function SessionEnded(note) {
    if ($("console").hidden) return;
    view.state = { ...view.state, sysop: null };
    if (view.attached) Want(view.attached);
    ShowEntry(note ?? "The session has ended: log in again.");
  }

  // ---- The console's view ----

  function ShowConsole() {
    $("entry").hidden = true;
    $("console").hidden = false;
    $("board-name").textContent = BoardName();
    $("sysop-name").textContent = Text(view.state.sysop);
    const asked = HashNode();
    if (asked) Want(asked);
    UpdateTitle();
    ShowView();
    Connect();
    RegisterWorker().catch(() => {});
    RefreshPush();
  }

  function AttachedEntry() { return view.nodes.find((entry) => entry.node === view.attached); }
  function CallerOf(node) {
    const entry = view.nodes.find((item) => item.node === node);
    return entry?.caller || `the caller on node ${node}`;
  }

  // Which of the page is shown follows the console: at the list, the list (a phone shows it alone); a node
  // attached, its screen and the keys.
  function ShowView() {
    const attached = view.attached !== 0;
    document.body.classList.toggle("attached", attached);
    document.body.classList.toggle("read-only", attached && view.readOnly);
    $("read-only").hidden = !(attached && view.readOnly);
    const typing = $("typing");
    typing.disabled = !attached || view.readOnly;
    typing.placeholder = view.readOnly ? "Read-only" : "Type here";
    RenderButtons();
    RenderNodes();
    RenderAvailability();
    RenderRinging();
    Scale();
  }

  // A keyboard's typing goes to the node wherever the focus was (not in another field, nor a dialog);
  // a phone's keyboard comes up only on a tap, never by itself.
  function FocusTyping() {
    const typing = $("typing");
    if (!typing.disabled && !coarsePointer.matches && document.activeElement !== typing) typing.focus();
  }
  document.addEventListener("keydown", (event) => {
    const target = event.target;
    if (!view.attached || target.closest?.("input, textarea, select, dialog, button")) return;
    FocusTyping();
  }, true);

  function RenderButtons() {
    const paging = AttachedEntry()?.paging === true;
    for (const button of kButtons) {
      const element = $("key-" + button.id);
      element.hidden = button.paging === true && !paging;
      if (button.pagingHint) element.querySelector(".hint").textContent = paging ? button.pagingHint : button.hint;
      element.disabled = !view.attached || (view.readOnly && !button.always);
    }
  }

  function BuildButtons() {
    for (const button of kButtons) {
      const element = Element("button");
      element.type = "button";
      element.id = "key-" + button.id;
      element.append(Element("span", "label", button.label), Element("span", "hint", button.hint));
      // The typing field keeps the focus, and a phone its keyboard.
      element.addEventListener("pointerdown", (event) => event.preventDefault());
      element.addEventListener("click", () => PressButton(button));
      $("buttons").append(element);
    }
  }

  async function PressButton(button) {
    const node = view.attached;
    if (!node || (view.readOnly && !button.always)) return;
    if (button.ask) {
      const yes = await Confirm(button.ask.replace("CALLER", CallerOf(node)), button.label);
      if (!yes || view.attached !== node) return;
    }
    Send(button.pagingBytes && AttachedEntry()?.paging === true ? button.pagingBytes : button.bytes);
  }

  function Confirm(text, yes) {
    const dialog = $("confirm");
    $("confirm-text").textContent = text;
    $("confirm-yes").textContent = yes;
    return new Promise((done) => {
      const finish = (answer) => {
        dialog.removeEventListener("cancel", cancel);
        $("confirm-yes").onclick = null;
        $("confirm-no").onclick = null;
        if (dialog.open) dialog.close();
        done(answer);
      };
      const cancel = (event) => {
        event.preventDefault();
        finish(false);
      };
      dialog.addEventListener("cancel", cancel);
      $("confirm-yes").onclick = () => finish(true);
      $("confirm-no").onclick = () => finish(false);
      dialog.showModal();
    });
  }

  function FormatOnline(seconds) {
    const h = Math.floor(seconds / 3600);
    const m = Math.floor((seconds % 3600) / 60);
    const s = seconds % 60;
    const two = (value) => String(value).padStart(2, "0");
    return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
  }
  function Online(entry) {
    if (!entry.caller) return "";
    return FormatOnline(entry.online + Math.max(0, Math.floor((Date.now() - view.nodesAt) / 1000)));
  }

  function RenderNodes() {
    const items = view.nodes.map((entry) => {
      const button = Element("button", "node");
      button.type = "button";
      button.dataset.node = String(entry.node);
      button.classList.toggle("paging", entry.paging);
      button.classList.toggle("current", entry.node === view.attached);
      button.append(
        Element("span", "number", String(entry.node)),
        Element("span", "caller", entry.caller || "(no caller yet)"),
        Element("span", "state", entry.state),
        Element("span", "online", Online(entry)),
        Element("span", "where", [entry.address, entry.way].filter(Boolean).join(" · ")));
      if (entry.reason) button.append(Element("span", "reason", entry.reason));
      button.addEventListener("click", () => OpenNode(entry.node));
      const item = Element("li");
      item.append(button);
      return item;
    });
    $("nodes").replaceChildren(...items);
    $("no-nodes").hidden = view.nodes.length > 0;
  }

  function TickOnline() {
    for (const element of $("nodes").querySelectorAll("button.node")) {
      const entry = view.nodes.find((item) => item.node === Number(element.dataset.node));
      if (entry) element.querySelector(".online").textContent = Online(entry);
    }
  }
  setInterval(TickOnline, 1000);

  function FormatWhen(seconds) {
    const when = new Date(seconds * 1000);
    const time = when.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
    return when.toDateString() === new Date().toDateString() ? time : `${when.toLocaleDateString()} ${time}`;
  }

  function RenderPages() {
    const items = view.pages.map((page) => {
      const item = Element("li");
      item.append(Element("span", "caller", page.caller || "?"), Element("span", "when", FormatWhen(page.when)),
        Element("span", "where", [`node ${page.node}`, page.how].filter(Boolean).join(" · ")));
      return item;
    });
    $("pages").replaceChildren(...items);
    $("no-pages").hidden = view.pages.length > 0;
  }

  function RenderAvailability() {
    const group = $("availability");
    if (group.childElementCount === 0) {
      for (const choice of kAvailability) {
        const button = Element("button", "", choice.label);
        button.type = "button";
        button.dataset.availability = choice.name;
        button.addEventListener("click", () => TurnAvailability(choice.name));
        group.append(button);
      }
    }
    for (const button of group.children) {
      button.setAttribute("aria-pressed", String(button.dataset.availability === view.availability));
      button.disabled = view.attached !== 0 || !Connected();
      button.title = view.attached ? "Back at the list, this turns it over" : "";
    }
    $("hours").textContent = view.hours ? `Chat hours: ${view.hours}` : "";
  }

  // The console's H, pressed as often as it takes to reach the choice (only at the list, where H is H).
  function TurnAvailability(name) {
    if (view.attached) return;
    const from = kAvailability.findIndex((choice) => choice.name === view.availability);
    const to = kAvailability.findIndex((choice) => choice.name === name);
    if (from < 0 || to < 0 || from === to) return;
    Send("H".repeat((to - from + kAvailability.length) % kAvailability.length));
  }

  // ---- Attaching ----

  function HashNode() {
    const found = /^#node=(\d{1,4})$/.exec(location.hash);
    return found ? NodeNumber(Number(found[1])) : 0;
  }
  function SetHash(node) {
    const url = location.pathname + location.search + (node ? `#node=${node}` : "");
    if (url !== location.pathname + location.search + location.hash) history.replaceState(null, "", url);
  }
  window.addEventListener("hashchange", () => {
    const node = HashNode();
    if (node && node !== view.attached) OpenNode(node);
  });

  function Want(node) {
    view.wanted = node;
    view.wantedUntil = Date.now() + kWantedFor;
  }

  // A tap on a node: its screen. From another node the console goes back to the list first, and the
  // number is typed there.
  function OpenNode(node) {
    node = NodeNumber(node);
    if (!node) return;
    if (node === view.attached) {
      view.wanted = 0;
      ShowView();
      return;
    }
    Want(node);
    if (!view.state?.sysop) SetHash(node);  // the login comes first, and the page may be loaded again
    if (!Connected()) return;
    if (Date.now() < view.attachingUntil) {  // a second tap waits for the first
      view.tappedMeanwhile = true;
      return;
    }
    if (view.attached) {
      Send(kDetach);
      return;
    }
    AttachWanted();
  }

  // At the list the console attaches at the digit that names one node only, and takes Enter after digits
  // that could go on to another node's number: a CR after the attach would reach the node as a key.
  function AttachWanted() {
    const node = view.wanted;
    if (!node || view.attached || !Connected()) return;
    if (Date.now() > view.wantedUntil) {
      view.wanted = 0;
      return;
    }
    if (!view.nodes.some((entry) => entry.node === node)) return;  // not running (yet)
    view.wanted = 0;
    view.attachingUntil = Date.now() + kAttachingFor;
    const digits = String(node);
    const longer = view.nodes.some((entry) => entry.node !== node && String(entry.node).startsWith(digits));
    Send(digits + (longer ? "\r" : ""));
  }

  // ---- The console's WebSocket ----

  let socket = null;
  let retries = 0;
  let retryTimer = 0;
  let loggingOut = false;
  let byeReason = "";
  let decoder = new TextDecoder();
  let translate = MakeTranslator();
  const encoder = new TextEncoder();

  function Connected() { return socket !== null && socket.readyState === WebSocket.OPEN; }
  function SetLink(text, state) {
    $("link").textContent = text;
    $("link").className = state;
  }

  function Connect() {
    if (socket || loggingOut || !view.state?.sysop) return;
    clearTimeout(retryTimer);
    const scheme = location.protocol === "https:" ? "wss://" : "ws://";
    const ws = new WebSocket(scheme + location.host + kSocketPath, [kSubprotocol]);
    ws.binaryType = "arraybuffer";
    socket = ws;
    byeReason = "";
    decoder = new TextDecoder();
    translate = MakeTranslator();
    SetLink("connecting", "connecting");
    ws.onopen = () => {
      retries = 0;
      view.attached = 0;  // a console starts at its list
      view.readOnly = false;
      view.attachingUntil = 0;
      if (view.wanted) view.wantedUntil = Date.now() + kWantedFor;
      for (const node of [...view.ringing.keys()]) EndRinging(node);  // what rings now, the board says again
      term.reset();
      SetLink("connected", "connected");
      ShowView();
    };
    ws.onmessage = (event) => {
      if (socket !== ws) return;
      if (typeof event.data === "string") OnEvent(event.data);
      else term.write(translate(decoder.decode(new Uint8Array(event.data), { stream: true })));
    };
    ws.onclose = () => Closed(ws);
  }

  function CloseSocket() {
    clearTimeout(retryTimer);
    if (!socket) return;
    const ws = socket;
    socket = null;
    ws.close(1000);
  }

  // A console that went (a phone asleep, the board restarting, the session over): the session is asked
  // for, and while it lasts the console comes back, on the node it had.
  async function Closed(ws) {
    if (socket !== ws) return;
    socket = null;
    if (view.attached) Want(view.attached);
    view.attached = 0;
    view.readOnly = false;
    if (loggingOut) return;
    ShowView();
    const answer = await Api("GET", "/sysop/api/state");
    if (socket || loggingOut || $("console").hidden) return;
    if (answer.ok && !answer.body.sysop) {
      view.state = answer.body;
      SessionEnded(byeReason ? LogInAgain(byeReason) : undefined);
      return;
    }
    const delay = Math.min(30, 2 ** retries++);
    const why = byeReason.replace(/\.$/, "");
    SetLink(`${why ? why.charAt(0).toLowerCase() + why.slice(1) : "not connected"}; again in ${delay} s`, "closed");
    retryTimer = setTimeout(Connect, delay * 1000);
  }

  // The board's reason for the end, asking for the login again unless it already does ("The session
  // has ended: log in again.").
  function LogInAgain(reason) {
    return /\blog in again\b/i.test(reason) ? reason : `${reason} Log in again.`;
  }

  function ReconnectNow() {
    if (socket || loggingOut || $("console").hidden || document.visibilityState !== "visible") return;
    retries = 0;
    Connect();
  }
  document.addEventListener("visibilitychange", ReconnectNow);
  document.addEventListener("resume", ReconnectNow);
  window.addEventListener("pageshow", ReconnectNow);
  window.addEventListener("online", ReconnectNow);
  window.addEventListener("focus", ReconnectNow);

  // The page's keys, as a terminal sends them; dropped unless a node's keyboard is this console's, or
  // (the list's own keys) the console is at its list.
  function Send(text) {
    if (!Connected()) return;
    socket.send(encoder.encode(text));
  }
  function SendKeys(text) {
    if (text && view.attached && !view.readOnly) Send(text);
  }

  function Validated(entry) {
    if (!entry || typeof entry !== "object") return null;
    const node = NodeNumber(entry.node);
    if (!node) return null;
    return {
      node, caller: Text(entry.caller), address: Text(entry.address), way: Text(entry.way), state: Text(entry.state),
      online: Number.isFinite(entry.online) ? Math.max(0, Math.floor(entry.online)) : 0, reason: Text(entry.reason),
      paging: entry.paging === true,
    };
  }

  function OnNodes(event) {
    view.nodes = (Array.isArray(event.nodes) ? event.nodes : []).map(Validated).filter(Boolean);
    view.nodes.sort((a, b) => a.node - b.node);
    view.pages = (Array.isArray(event.pages) ? event.pages : []).filter((page) => page && NodeNumber(page.node))
      .map((page) => ({ node: page.node, caller: Text(page.caller), how: Text(page.how),
        when: Number.isFinite(page.when) ? page.when : 0 }));
    if (kAvailability.some((choice) => choice.name === event.availability)) view.availability = event.availability;
    view.hours = Text(event.hours);
    view.nodesAt = Date.now();
    for (const node of [...view.ringing.keys()]) {
      if (!view.nodes.some((entry) => entry.node === node)) EndRinging(node);  // gone
    }
    RenderNodes();
    RenderPages();
    RenderButtons();
    RenderAvailability();
    AttachWanted();
  }

  function OnAttached(event) {
    const node = NodeNumber(event.node);
    if (!node) return;
    const fresh = node !== view.attached;
    view.attached = node;
    view.readOnly = event.readOnly === true;
    view.attachingUntil = 0;
    const next = view.tappedMeanwhile && view.wanted !== node;
    view.tappedMeanwhile = false;
    if (view.wanted === node) view.wanted = 0;
    SetHash(node);
    ShowView();
    if (fresh) {
      window.scrollTo(0, 0);
      FocusTyping();
    }
    if (next) Send(kDetach);  // the node tapped meanwhile comes after the list
  }

  function OnList() {
    view.attached = 0;
    view.readOnly = false;
    view.attachingUntil = 0;
    view.tappedMeanwhile = false;
    SetHash(0);
    ShowView();
    AttachWanted();
  }

  function OnPage(event) {
    const node = NodeNumber(event.node);
    if (!node) return;
    const ringing = { caller: Text(event.caller), reason: Text(event.reason), notification: null };
    EndRinging(node);
    view.ringing.set(node, ringing);
    Ring();
    ringing.notification = NotifyPage(node, ringing.caller, ringing.reason);
    RenderRinging();
  }

  function OnPageEnded(event) {
    EndRinging(NodeNumber(event.node));
    RenderRinging();
  }

  function OnBye(event) {
    byeReason = Text(event.reason);
  }

  const kEvents = {
    nodes: OnNodes, attached: OnAttached, list: OnList, page: OnPage, pageEnded: OnPageEnded, bell: Beep, bye: OnBye,
  };
  function OnEvent(text) {
    let event;
    try {
      event = JSON.parse(text);
    } catch {
      return;
    }
    if (event && typeof event === "object" && Object.hasOwn(kEvents, event.type)) kEvents[event.type](event);
  }

  // ---- Typing: a field of its own, so that a phone's keyboard and input methods work ----

  // Phones' keyboards and input methods send compositions, not keys, and a keyboard with nothing before
  // the cursor may send no Backspace at all. So the field always holds this one character, which stands
  // for what the node has been sent already, and every change to the field goes to the node as what a
  // terminal would send for it: DEL for each character gone (that one among them), then what is new. A
  // composition goes as it grows, and its corrections as Backspaces; the field is emptied once nothing is
  // being composed.
  const kHeld = "\u00a0";
  let fieldShown = kHeld;
  let composing = false;

  function ResetField() {
    const typing = $("typing");
    typing.value = kHeld;
    fieldShown = kHeld;
    typing.setSelectionRange(kHeld.length, kHeld.length);
  }

  function SyncField() {
    const typing = $("typing");
    const before = Array.from(fieldShown);
    const now = Array.from(typing.value);
    let same = 0;
    while (same < before.length && same < now.length && before[same] === now[same]) same++;
    const added = now.slice(same).join("").replaceAll(kHeld, "").replace(/\r\n|\n|\r/g, "\r");
    fieldShown = typing.value;
    SendKeys("\x7f".repeat(before.length - same) + added);
    if (!composing && typing.value !== kHeld) ResetField();
  }

  function KeyBytes(event) {
    if (event.metaKey || (event.ctrlKey && event.altKey)) return null;  // the system's, or AltGr's text
    const letter = /^Key([A-Z])$/.exec(event.code)?.[1];
    if (event.ctrlKey) {
      if (letter) return String.fromCharCode(letter.charCodeAt(0) - 64);
      return kCtrlKeys[event.code] ?? null;
    }
    // Alt and a letter is ESC and the letter, whatever character the system's Alt makes of it.
    if (event.altKey) return letter ? "\x1b" + (event.shiftKey ? letter : letter.toLowerCase()) : null;
    return Object.hasOwn(kKeys, event.key) ? kKeys[event.key] : null;
  }

  function SetUpTyping() {
    const typing = $("typing");
    ResetField();
    typing.addEventListener("input", SyncField);
    typing.addEventListener("compositionstart", () => { composing = true; });
    typing.addEventListener("compositionend", () => {
      composing = false;
      SyncField();
    });
    typing.addEventListener("keydown", (event) => {
      if (event.isComposing || event.keyCode === 229) return;  // the input method's
      const bytes = KeyBytes(event);
      if (bytes === null) return;
      event.preventDefault();
      SendKeys(bytes);
    });
    const ToEnd = () => {
      if (!composing) typing.setSelectionRange(typing.value.length, typing.value.length);
    };
    typing.addEventListener("focus", ToEnd);
    typing.addEventListener("click", ToEnd);
    $("screen").addEventListener("click", () => {
      if (!typing.disabled) typing.focus();
    });
  }

  // ---- A page rings: a sound, the title, a notification ----

  let audio = null;
  // Browsers let a page make sound only after a tap or a key of the user's: the first one starts it (and
  // any later one again, should the system have stopped it), and asks once on this device whether pages
  // may show as notifications. A touch gives that right only once the finger is up, hence click.
  function OnGesture() {
    if (!audio) {
      try {
        audio = new AudioContext();
      } catch {
        audio = null;
      }
    }
    if (audio && audio.state !== "running") audio.resume().catch(() => {});
    if ($("console").hidden || !("Notification" in window) || Notification.permission !== "default") return;
    if (Storage.Get(kAskedKey)) return;
    Storage.Set(kAskedKey, "yes");
    Notification.requestPermission().then(() => RefreshPush()).catch(() => {});
  }
  document.addEventListener("click", OnGesture, true);
  document.addEventListener("keydown", OnGesture, true);

  function Tone(hz, at, length) {
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.type = "square";
    oscillator.frequency.value = hz;
    gain.gain.setValueAtTime(0.06, at);
    gain.gain.exponentialRampToValueAtTime(0.0001, at + length);
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start(at);
    oscillator.stop(at + length);
  }
  function Ring() {
    if (!audio || audio.state !== "running") return;
    const now = audio.currentTime;
    for (let i = 0; i < 3; i++) {
      Tone(880, now + i * 0.45, 0.18);
      Tone(660, now + i * 0.45 + 0.2, 0.18);
    }
  }
  function Beep() {
    if (audio && audio.state === "running") Tone(800, audio.currentTime, 0.1);
  }

  function PageTitle(caller) { return `${BoardName()}: ${caller || "A caller"} pages`; }

  function NotifyPage(node, caller, reason) {
    if (!("Notification" in window) || Notification.permission !== "granted") return null;
    const options = {
      body: reason, tag: `page-${node}`, renotify: true, icon: kIcon, data: { node, url: `/sysop#node=${node}` },
    };
    try {
      const shown = new Notification(PageTitle(caller), options);
      shown.onclick = () => {
        window.focus();
        shown.close();
        OpenNode(node);
      };
      return shown;
    } catch {
      // Android's browsers show a notification only through a service worker; its tap comes as a message.
      navigator.serviceWorker?.getRegistration(kWorkerScope)
        .then((registration) => registration?.showNotification(PageTitle(caller), options)).catch(() => {});
      return null;
    }
  }

  // A page that ended takes its notification with it, the pushed one among them.
  function EndRinging(node) {
    const ringing = view.ringing.get(node);
    if (!ringing) return;
    view.ringing.delete(node);
    ringing.notification?.close();
    navigator.serviceWorker?.getRegistration(kWorkerScope)
      .then((registration) => registration?.getNotifications({ tag: `page-${node}` }))
      .then((shown) => shown?.forEach((notification) => notification.close())).catch(() => {});
  }

  function UpdateTitle() {
    const newest = [...view.ringing.entries()].pop();
    const base = `${BoardName()}: sysop`;
    document.title = newest ? `Page: ${newest[1].caller || "a caller"} on node ${newest[0]} · ${base}` : base;
  }

  function RenderRinging() {
    const newest = [...view.ringing.entries()].pop();
    document.body.classList.toggle("ringing", Boolean(newest));
    $("ringing").hidden = !newest;
    if (newest) {
      const [node, ringing] = newest;
      $("ringing-text").textContent =
        `Node ${node} pages: ${ringing.caller || "a caller"}` + (ringing.reason ? `: ${ringing.reason}` : "");
      $("ringing-open").hidden = node === view.attached;
      $("ringing-open").onclick = () => OpenNode(node);
    }
    UpdateTitle();
  }

  // ---- Notifications on this device while the page is closed (Web Push) ----

  const PushSupported = () => "serviceWorker" in navigator && "PushManager" in window && "Notification" in window;

  // The worker's scope is /sysop/, which the page itself (/sysop) is not in: the page never waits on
  // `ready`, which only a page in the scope sees.
  async function RegisterWorker() {
    if (!("serviceWorker" in navigator)) return null;
    const registration = await navigator.serviceWorker.register(kWorker, { scope: kWorkerScope });
    if (registration.active) return registration;
    const worker = registration.installing ?? registration.waiting;
    await new Promise((done) => {
      if (!worker || worker.state === "activated") return done();
      worker.addEventListener("statechange", () => { if (worker.state === "activated") done(); });
    });
    return registration;
  }

  async function CurrentSubscription() {
    if (!PushSupported()) return null;
    const registration = await navigator.serviceWorker.getRegistration(kWorkerScope);
    return registration ? registration.pushManager.getSubscription() : null;
  }

  function Stored() {
    try {
      const stored = JSON.parse(Storage.Get(kPushKey) ?? "null");
      return stored && typeof stored.endpoint === "string" ? stored : null;
    } catch {
      return null;
    }
  }

  function FromBase64Url(text) {
    const base64 = text.replace(/-/g, "+").replace(/_/g, "/") + "===".slice((text.length + 3) % 4);
    return Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
  }
  function SameKey(a, b) {
    if (!a) return false;
    const bytes = new Uint8Array(a);
    return bytes.length === b.length && bytes.every((byte, i) => byte === b[i]);
  }

  function DeviceName() {
    const agent = navigator.userAgent;
    const browser = /Firefox\//.test(agent) ? "Firefox" : /Edg\//.test(agent) ? "Edge"
      : /Chrome\/|Chromium\//.test(agent) ? "Chrome" : /Safari\//.test(agent) ? "Safari" : "A browser";
    const system = /Android/.test(agent) ? "Android" : /iPhone|iPad/.test(agent) ? "iOS" : /Mac OS X/.test(agent)
      ? "macOS" : /Windows/.test(agent) ? "Windows" : /Linux/.test(agent) ? "Linux" : "";
    return system ? `${browser} on ${system}` : browser;
  }

  async function RefreshPush() {
    const note = $("push-note");
    const offer = $("push-offer");
    offer.hidden = true;
    if (!PushSupported()) {
      note.textContent = "This browser cannot notify of pages while the page is closed.";
      $("devices").replaceChildren();
      return;
    }
    const answer = await Api("GET", "/sysop/api/push");
    const subscription = await CurrentSubscription().catch(() => null);
    const stored = Stored();
    const here = subscription && stored && stored.endpoint === subscription.endpoint ? stored.id : 0;
    const devices = answer.ok && Array.isArray(answer.body.devices) ? answer.body.devices : [];
    RenderDevices(devices, here);
    if (!answer.ok) note.textContent = answer.error;
    else if (here && devices.some((device) => device.id === here)) note.textContent = "This device is notified of pages.";
    else if (!view.state?.vapidKey) note.textContent = "The board has no key for notifications to devices yet.";
    else if (Notification.permission === "denied") {
      note.textContent = "Notifications are blocked for this page in the browser's settings.";
    } else {
      note.textContent = "";
      offer.hidden = false;
      if (!$("push-device").value) $("push-device").value = DeviceName();
    }
  }

  function RenderDevices(devices, here) {
    const items = devices.filter((device) => device && Number.isInteger(device.id)).map((device) => {
      const item = Element("li");
      const since = Number.isFinite(device.created) ? new Date(device.created * 1000).toLocaleDateString() : "";
      item.append(Element("span", "device", Text(device.device) || "a device"),
        Element("span", "what", device.messages === true ? "pages and messages" : "pages"),
        Element("span", "since", since ? `since ${since}` : ""));
      if (device.id === here) item.append(Element("span", "here", "this device"));
      const remove = Element("button", "remove", "Remove");
      remove.type = "button";
      remove.addEventListener("click", () => RemoveDevice(device.id, device.id === here));
      item.append(remove);
      return item;
    });
    $("devices").replaceChildren(...items);
  }

  async function EnablePush() {
    const note = $("push-note");
    const button = $("push-enable");
    button.disabled = true;
    try {
      const permission = Notification.permission === "granted" ? "granted" : await Notification.requestPermission();
      if (permission !== "granted") {
        note.textContent = "Notifications were not allowed, so this device is not notified.";
        return;
      }
      note.textContent = "Subscribing…";
      const registration = await RegisterWorker();
      const key = FromBase64Url(Text(view.state?.vapidKey));
      let subscription = await registration.pushManager.getSubscription();
      if (subscription && !SameKey(subscription.options?.applicationServerKey, key)) {
        await subscription.unsubscribe();
        subscription = null;
      }
      subscription ??= await registration.pushManager.subscribe({ userVisibleOnly: true, applicationServerKey: key });
      const keys = subscription.toJSON().keys ?? {};
      const answer = await Api("POST", "/sysop/api/push/subscribe", {
        endpoint: subscription.endpoint, p256dh: Text(keys.p256dh), auth: Text(keys.auth),
        device: $("push-device").value.trim() || DeviceName(), messages: $("push-messages").checked ? "yes" : "no",
      });
      if (!answer.ok || !Number.isInteger(answer.body.id)) {
        note.textContent = `The board did not take this device: ${answer.error}`;
        return;
      }
      Storage.Set(kPushKey, JSON.stringify({ id: answer.body.id, endpoint: subscription.endpoint }));
      await RefreshPush();
    } catch (failure) {
      note.textContent = `This device cannot be notified: ${failure?.message || failure}`;
    } finally {
      button.disabled = false;
    }
  }
  $("push-enable").addEventListener("click", EnablePush);

  async function RemoveDevice(id, here) {
    const answer = await Api("POST", "/sysop/api/push/remove", { id: String(id) });
    if (!answer.ok && answer.status !== 404) {
      $("push-note").textContent = answer.error;
      return;
    }
    if (here) {
      const subscription = await CurrentSubscription().catch(() => null);
      await subscription?.unsubscribe().catch(() => {});
      Storage.Set(kPushKey, null);
    }
    await RefreshPush();
  }

  // A tap on a notification, passed on by the service worker.
  navigator.serviceWorker?.addEventListener("message", (event) => {
    if (event.data && event.data.type === "open") OpenNode(event.data.node);
  });
  navigator.serviceWorker?.startMessages();

  // ---- Logging out ----

  function AskKeep() {
    const dialog = $("logout-ask");
    return new Promise((done) => {
      const finish = (answer) => {
        dialog.removeEventListener("cancel", cancel);
        if (dialog.open) dialog.close();
        done(answer);
      };
      const cancel = (event) => {
        event.preventDefault();
        finish(null);
      };
      dialog.addEventListener("cancel", cancel);
      $("logout-keep").onclick = () => finish("yes");
      $("logout-drop").onclick = () => finish("no");
      $("logout-cancel").onclick = () => finish(null);
      dialog.showModal();
    });
  }

  async function LogOut() {
    const subscription = await CurrentSubscription().catch(() => null);
    let keep = "yes";
    if (subscription) {
      keep = await AskKeep();
      if (!keep) return;
    }
    const fields = { keepPush: keep };
    if (subscription) fields.endpoint = subscription.endpoint;
    loggingOut = true;
    const answer = await Api("POST", "/sysop/api/logout", fields);
    loggingOut = false;
    if (!answer.ok && answer.status !== 401) {
      SetLink(`not logged out: ${answer.error}`, "closed");
      return;
    }
    if (keep === "no" && subscription) {
      await subscription.unsubscribe().catch(() => {});
      Storage.Set(kPushKey, null);
    }
    for (const node of [...view.ringing.keys()]) EndRinging(node);
    view.state = { ...view.state, sysop: null };
    view.wanted = 0;
    SetHash(0);
    ShowEntry("You have logged out.");
  }
  $("logout").addEventListener("click", LogOut);

  // ---- Start ----

  BuildButtons();
  SetUpTyping();
  phoneLayout.addEventListener("change", Scale);
  window.addEventListener("resize", Scale);
  new ResizeObserver(() => {
    document.documentElement.style.setProperty("--keys-height", `${$("keys").offsetHeight}px`);
  }).observe($("keys"));
  document.fonts.load("20px VT323").finally(() => Start());

  // For the tests: the terminal, and what the page holds of the console.
  window.frundakSysop = {
    term,
    view: () => ({ attached: view.attached, readOnly: view.readOnly, link: $("link").textContent }),
  };
})();
