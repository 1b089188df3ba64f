// The caller's page in a real browser: Debian's chromium, headless, driven by puppeteer-core (no browser
// of its own), against a real board with --web. The terminal is read through xterm.js's buffer (cells,
// colours, cursor) and a screenshot. Skipped, saying why, without chromium or puppeteer-core.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import net from "node:net";
import os from "node:os";
import path from "node:path";

import { Board, Eventually, LaunchBrowser, SkipWithoutBrowser, sleep } from "./web_harness.mjs";

SkipWithoutBrowser();
const shots = process.env.FRUNDAK_SHOTS ?? os.tmpdir();

let browser;
before(async () => { browser = await LaunchBrowser(); });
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
    assert.deepEqual(cells, [["\u2588", 12, 3], ["\u2500", 12, 3], ["\u2591", 4, 3], ["A", -1, -1]]);
    await page.close();
  } finally {
    await board.Stop();
  }
});

// A telnet caller of the same board: its telnet commands left out, the ANSI probe answered, the rest of
// its bytes kept as they came.
function TelnetCall(port) {
  const call = { bytes: [], socket: net.connect(port, "127.0.0.1") };
  let command = 0;  // bytes of a telnet command still to skip
  let sub = false;
  call.socket.on("data", (chunk) => {
    for (let i = 0; i < chunk.length; i++) {
      const byte = chunk[i];
      if (sub) { if (byte === 240 && chunk[i - 1] === 255) sub = false; continue; }
      if (command > 0) { command--; if (command === 1 && byte === 250) { sub = true; command = 0; } continue; }
      if (byte === 255) { command = 2; continue; }
      call.bytes.push(byte);
    }
    if (Buffer.from(call.bytes).includes("\x1b[6n")) call.socket.write("\x1b[1;1R");
  });
  call.Text = () => Buffer.from(call.bytes).toString("latin1");
  return call;
}

test("the caller's screen on the page is the one the same call on telnet gets, cell by cell", async () => {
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
    await sleep(300);
    // The telnet call's bytes on a second terminal of the page's own kind, written as the page writes.
    const differences = await page.evaluate(async (bytes) => {
      const model = new Terminal({ cols: 80, rows: 25, allowProposedApi: true, scrollback: 0 });
      model.open(document.createElement("div"));
      await new Promise((done) => model.write(window.frundak.MakeTranslator()(window.frundak.FromCp437(bytes)), done));
      const web = window.frundak.term.buffer.active;
      const other = model.buffer.active;
      const found = [];
      for (let y = 0; y < 25; y++) {
        for (let x = 0; x < 80; x++) {
          const a = web.getLine(y).getCell(x);
          const b = other.getLine(y).getCell(x);
          if (a.getChars() !== b.getChars() || a.getFgColor() !== b.getFgColor() || a.getBgColor() !== b.getBgColor() ||
              a.isBold() !== b.isBold()) found.push(`${x},${y}: "${a.getChars()}" vs "${b.getChars()}"`);
        }
      }
      if (web.cursorX !== other.cursorX || web.cursorY !== other.cursorY) found.push("the cursor");
      return found;
    }, telnet.bytes);
    assert.deepEqual(differences, []);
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
