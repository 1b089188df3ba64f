// The caller's page in headless chromium: from opening the page to the name prompt on its screen, the
// median and the spread of several loads, each in a fresh page (nothing cached) against a real board.
// Run: node bench/web_page_load.mjs [loads (10)]   (FRUNDAK_HOST names the program)
import { Board, Eventually, LaunchBrowser, SkipWithoutBrowser } from "../tests/web/web_harness.mjs";

SkipWithoutBrowser();
const loads = Number(process.argv[2] ?? 10);
const board = new Board(2);
await board.Start();
const browser = await LaunchBrowser();
const times = [];
try {
  for (let i = 0; i < loads; i++) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ width: 1024, height: 720 });
    const started = performance.now();
    await page.goto(board.Url());
    const shown = await Eventually(() => page.evaluate(() => {
      const buffer = window.frundak?.term.buffer.active;
      if (!buffer) return false;
      for (let y = 0; y < 25; y++) if (buffer.getLine(y)?.translateToString().includes("What is your name?")) return true;
      return false;
    }), 20000);
    if (!shown) throw new Error("no name prompt");
    times.push(performance.now() - started);
    await context.close();
  }
} finally {
  await browser.close();
  await board.Stop();
}
times.sort((a, b) => a - b);
console.log(`page load to name prompt, ${loads} loads: median ${times[Math.floor(loads / 2)].toFixed(0)} ms, ` +
  `min ${times[0].toFixed(0)} ms, max ${times[loads - 1].toFixed(0)} ms`);
