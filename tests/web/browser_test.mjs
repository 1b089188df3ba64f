// The caller's page in a real browser: Debian's chromium, headless, driven by puppeteer-core (no browser
// of its own), against a real board with --web. The terminal is read through xterm.js's buffer (cells,
// colours as drawn, cursor) and compared with the telnet caller's screen model of the same bytes
// (tests/web/screen_cells.cpp); a screenshot is kept. Skipped, saying why, without chromium or
// puppeteer-core.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import os from "node:os";
import path from "node:path";

import { Board, Differences, Eventually, HeadProxy, LaunchBrowser, Model, PageScreen, SkipWithoutBrowser, TelnetCall } from "./web_harness.mjs";

SkipWithoutBrowser();
const shots = process.env.FRUNDAK_SHOTS ?? os.tmpdir();

let browser;
before(async () => { browser = await LaunchBrowser(); });
after(async () => { if (browser) await browser.close(); });

// A page of the board, its call's bytes recorded as they come (window.frundakReceived) for the model.
async function OpenPage(board, url = board.Url()) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 720 });
  await page.evaluateOnNewDocument(() => {
    const Native = window.WebSocket;
    window.WebSocket = class extends Native {
      constructor(...args) {
        super(...args);
        window.frundakReceived = [];
        this.addEventListener("message", (event) => {
          if (event.data instanceof ArrayBuffer) window.frundakReceived.push(...new Uint8Array(event.data));
        });
      }
    };
  });
  const started = Date.now();
  await page.goto(url);
  return { page, started };
}
const Received = (page) => page.evaluate(() => window.frundakReceived);
const Status = (page) => page.evaluate(() => window.frundak.status());

// Waits until the page shows, cell for cell and colour for colour, what the model makes of the bytes.
async function ShowsAsTheModel(page, bytes) {
  let found = [];
  const same = await Eventually(async () => {
    found = Differences(await PageScreen(page, "frundak"), Model(await bytes()));
    return found.length === 0;
  }, 10000);
  assert.ok(same, `${found.length} cells differ:\n${found.slice(0, 20).join("\n")}`);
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

test("the page draws code page 437 and takes blink as a bright background (iCE colours)", async () => {
  const board = new Board(1);
  await board.Start();
  try {
    const { page } = await OpenPage(board);
    await WaitForText(page, "What is your name?");
    const cells = await page.evaluate(async () => {
      const model = new Terminal({ cols: 80, rows: 25, allowProposedApi: true });
      model.open(document.createElement("div"));
      const translate = window.frundak.MakeTranslator();
      // Cut inside the escape sequence, as two messages may: the pen still comes through whole.
      const bytes = [0x1b, 0x5b, 0x35, 0x3b, 0x34, 0x34, 0x3b, 0x31, 0x3b, 0x33, 0x33, 0x6d, 0xdb, 0xc4, 0x1b, 0x5b,
        0x32, 0x35, 0x6d, 0xb0, 0x1b, 0x5b, 0x30, 0x6d, 0x41];
      const text = translate(window.frundak.FromCp437(bytes.slice(0, 7))) + translate(window.frundak.FromCp437(bytes.slice(7)));
      await new Promise((done) => model.write(text, done));
      const line = model.buffer.active.getLine(0);
      return [0, 1, 2, 3].map((x) => {
        const cell = line.getCell(x);
        return [cell.getChars(), cell.isBgPalette() ? cell.getBgColor() : -1, cell.isFgPalette() ? cell.getFgColor() : -1];
      });
    });
    assert.deepEqual(cells, [["\u2588", 12, 3], ["\u2500", 12, 3], ["\u2591", 4, 3], ["A", -1, 7]]);
    await page.close();
  } finally {
    await board.Stop();
  }
});

test("the caller's screen on the page is the telnet caller's screen model of the same call, cell by cell", async () => {
  const board = new Board(2);
  await board.Start();
  const telnet = TelnetCall(board.port);
  try {
    const { page } = await OpenPage(board);
    await WaitForText(page, "What is your name?");
    await page.keyboard.type("Ann");
    await page.keyboard.press("Enter");
    await WaitForText(page, "Your choice:");
    assert.ok(await Eventually(() => telnet.Text().includes("What is your name?")), telnet.Text());
    telnet.socket.write("Ann\r");
    assert.ok(await Eventually(() => telnet.Text().split("What is your name?")[1]?.includes("Your choice:")));
    // The menu's keys and heading are bright white, bold on the default colour as a DOS screen has it.
    await ShowsAsTheModel(page, () => telnet.bytes);
    const rows = await Rows(page);
    assert.ok(rows.some((row) => row.includes("Hello, Ann.")), rows.join("\n"));
    await page.close();
  } finally {
    telnet.socket.destroy();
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
    // Attached once the console shows the node's present screen: its keys are the node's.
    assert.ok(await Eventually(() => sysop.screen.includes("Your choice:")), sysop.screen);
    sysop.stdin.write("\x1bc");  // Alt-C: chat with the caller at the menu
    await WaitForText(page, "What can I do for you?");  // the greeting, typed in after the animations
    await page.keyboard.type("hi sysop");
    await WaitForText(page, "hi sysop");
    sysop.stdin.write("Hello Caller");
    await WaitForText(page, "Hello Caller");
    // The sysop's capitals are bright white (colorb1=15), and every cell is as the model has it.
    const greeted = await Find(page, "Hello Caller");
    assert.equal((await PageScreen(page, "frundak")).rows[greeted.y][greeted.x][1], 15);
    await ShowsAsTheModel(page, () => Received(page));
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
    await Eventually(async () => (await Status(page)).startsWith("closed"));
    assert.equal(await Status(page), "closed: the call has ended");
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
    await Eventually(async () => (await Status(page)).startsWith("closed"));
    assert.equal(await Status(page), "closed: the board is stopping");
    await board.Start();  // the same port again
    await page.click("#reconnect");
    await WaitForText(page, "What is your name?");
    assert.equal(await page.evaluate(() => window.frundak.status()), "connected");
    await page.close();
  } finally {
    await board.Stop();
  }
});

// A proxy in front of the web port as nginx with `proxy_set_header Host $host` is: the port is dropped
// from the Host the browser asked, and with `forward` the host it asked goes in X-Forwarded-Host.
function HostProxy(port, forward) {
  return HeadProxy(port, (head) => {
    const asked = /^Host: *([^\r\n]*)\r$/im.exec(head)?.[1] ?? "";
    const text = head.replace(/^Host: *([^:\r\n]*):\d+\r$/im, "Host: $1\r");
    return forward ? text + `X-Forwarded-Host: ${asked}\r\nX-Forwarded-Proto: http\r\nX-Forwarded-For: 127.0.0.1\r\n` : text;
  }, { once: true });
}

test("behind a proxy that drops the port the page says why its call is refused; X-Forwarded-Host mends it", async () => {
  for (const forward of [false, true]) {
    const board = new Board(1, forward ? ["--web-proxy", "127.0.0.1"] : []);
    await board.Start();
    const proxy = await HostProxy(board.webPort, forward);
    try {
      const { page } = await OpenPage(board, `http://127.0.0.1:${proxy.port}/`);
      if (forward) {
        await WaitForText(page, "What is your name?");
      } else {
        await Eventually(async () => (await Status(page)).startsWith("closed"));
        assert.equal(await Status(page), `closed: calls from the page at http://127.0.0.1:${proxy.port} are not taken`);
        assert.match(board.Log(), /was refused: Calls from the page at .* \(the board's own page is http:\/\/127\.0\.0\.1 or/);
      }
      await page.close();
    } finally {
      proxy.Close();
      await board.Stop();
    }
  }
});

test("the page has its icon", async () => {
  const board = new Board(1);
  await board.Start();
  try {
    const page = await browser.newPage();
    const icon = await page.goto(`${board.Url()}favicon.ico`);
    assert.equal(icon.status(), 200);
    assert.equal(icon.headers()["content-type"], "image/x-icon");
    const size = await page.evaluate(async (url) => {
      const image = new Image();
      image.src = url;
      await image.decode();
      return [image.naturalWidth, image.naturalHeight];
    }, `${board.Url()}favicon.ico`);
    assert.ok(size[0] >= 16 && size[0] === size[1], String(size));
    await page.close();
  } finally {
    await board.Stop();
  }
});
