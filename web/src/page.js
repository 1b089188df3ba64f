// The caller's page: an 80 x 25 DOS screen in xterm.js, a call over the board's WebSocket (subprotocol
// "binary": the node's bytes as they are, code page 437 with DOS ANSI), and a line that says whether the
// call is up, with a Reconnect button.
"use strict";

(() => {
  const kColumns = 80;
  const kRows = 25;
  const { kVga, MakeTranslator } = FrundakDos;
  // Code page 437's upper half, 0x80..0xFF, as Unicode; the lower half's controls are controls and the
  // rest is ASCII.
  const kCp437High =
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀" +
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";
  const kFromUnicode = new Map();
  for (let i = 0; i < 128; i++) kFromUnicode.set(kCp437High.charCodeAt(i), 0x80 + i);

  const status = document.getElementById("status");
  const reconnect = document.getElementById("reconnect");
  const term = new Terminal({
    cols: kColumns, rows: kRows, theme: kVga, customGlyphs: true,
    fontFamily: "VT323, monospace", fontSize: 20, fontWeight: "normal", fontWeightBold: "normal",
    drawBoldTextInBrightColors: true, cursorBlink: false, cursorStyle: "underline", scrollback: 0,
    allowProposedApi: true,
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);

  // The largest font size at which the 80 x 25 screen fits the window.
  function Scale() {
    let low = 6;
    let high = 64;
    while (low < high) {
      const size = Math.ceil((low + high) / 2);
      term.options.fontSize = size;
      const proposed = fit.proposeDimensions();
      if (proposed && proposed.cols >= kColumns && proposed.rows >= kRows) low = size; else high = size - 1;
    }
    term.options.fontSize = low;
    term.resize(kColumns, kRows);
  }

  function FromCp437(bytes) {
    let text = "";
    for (const byte of bytes) text += byte < 0x80 ? String.fromCharCode(byte) : kCp437High[byte - 0x80];
    return text;
  }
  function ToCp437(text) {
    const bytes = [];
    for (const ch of text) {
      const code = ch.codePointAt(0);
      bytes.push(code < 0x80 ? code : kFromUnicode.get(code) ?? 0x3f);
    }
    return new Uint8Array(bytes);
  }

  let socket = null;
  function Show(text, state) {
    status.textContent = text;
    status.className = state;
    reconnect.hidden = state !== "closed";
  }
  function Connect() {
    const scheme = location.protocol === "https:" ? "wss://" : "ws://";
    socket = new WebSocket(scheme + location.host + "/ws", ["binary"]);
    socket.binaryType = "arraybuffer";
    Show("connecting", "connecting");
    term.reset();
    const translate = MakeTranslator();
    let opened = false;
    socket.onopen = () => {
      opened = true;
      Show("connected", "connected");
    };
    socket.onmessage = (event) => {
      const bytes = typeof event.data === "string" ? ToCp437(event.data) : new Uint8Array(event.data);
      term.write(translate(FromCp437(bytes)));
    };
    // The board says why in its close (the call has ended, a refusal); without a close, the line went.
    socket.onclose = (event) => {
      socket = null;
      let why = event.code === 1013 ? "every node is busy" : event.reason;
      if (!why && event.code === 1006) why = opened ? "the connection was lost" : "the board cannot be reached";
      Show(why ? "closed: " + why.charAt(0).toLowerCase() + why.slice(1) : "closed", "closed");
    };
  }
  term.onData((data) => {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(ToCp437(data));
  });
  // CTRL-C, CTRL-Z and the like belong to the board, not the browser; Alt-letters reach xterm.js as
  // ESC and the letter.
  term.attachCustomKeyEventHandler((event) => {
    if (event.type === "keydown" && event.ctrlKey && !event.altKey && /^[a-z]$/i.test(event.key)) {
      event.preventDefault();
    }
    return true;
  });
  reconnect.addEventListener("click", Connect);

  document.fonts.load("20px VT323").finally(() => {
    term.open(document.getElementById("terminal"));
    try {
      term.loadAddon(new WebglAddon.WebglAddon());
    } catch (failure) {
      // no WebGL here: xterm.js draws with the DOM
    }
    Scale();
    window.addEventListener("resize", Scale);
    term.focus();
    Connect();
  });
  // For the tests: the terminal, and the way the page turns a call's bytes into what it writes.
  window.frundak = {
    term, Connect, status: () => status.textContent, MakeTranslator, FromCp437,
  };
})();
