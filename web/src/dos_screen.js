// The DOS screen as xterm.js draws it, for the callers' page and the sysop's alike, so that both show a
// node's screen in the same colours: the VGA palette and the pen that turns DOS ANSI into xterm.js's SGRs.
"use strict";

const FrundakDos = (() => {
  // The sixteen VGA colours, in ANSI order.
  const kVga = {
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55", brightYellow: "#ffff55",
    brightBlue: "#5555ff", brightMagenta: "#ff55ff", brightCyan: "#55ffff", brightWhite: "#ffffff",
    background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa", cursorAccent: "#000000",
  };

  // The pen as a DOS screen has it, in SGRs xterm.js draws the same way. DOS ANSI's blink attribute is
  // a bright background on a BBS screen (iCE colours): SGR 5 and 25 are turned into the background's
  // bright or plain form. On a DOS screen the default colour is light grey, and bold on it is bright
  // white; xterm.js brightens a bold palette colour only, so the default foreground is always sent as
  // palette colour 7 (SGR 37). The rest of each SGR passes as it is. One translator a connection: it
  // keeps the pen and an escape sequence cut between messages.
  function MakeTranslator() {
    const pen = { background: -1, blink: false };
    let escape = "";
    function SgrCodes(params) {
      const out = [];
      const codes = params === "" ? [0] : params.split(";").map((p) => (p === "" ? 0 : Number(p)));
      for (let i = 0; i < codes.length; i++) {
        const code = codes[i];
        if (code === 38 || code === 48) {  // an extended colour: its own parameters follow, as they are
          out.push(...codes.slice(i));
          break;
        }
        if (code === 0) { pen.background = -1; pen.blink = false; out.push(0, 37); continue; }
        if (code === 39) { out.push(37); continue; }
        if (code === 5 || code === 25) pen.blink = code === 5;
        else if (code >= 40 && code <= 47) pen.background = code - 40;
        else if (code === 49) pen.background = -1;
        else { out.push(code); continue; }
        const background = pen.background < 0 ? 0 : pen.background;
        out.push(pen.blink ? 100 + background : pen.background < 0 ? 49 : 40 + background);
      }
      return "\x1b[" + out.join(";") + "m";
    }
    let started = false;
    function Translate(text) {
      let out = started ? "" : "\x1b[37m";  // the pen a DOS screen starts with
      started = true;
      for (const ch of text) {
        if (escape === "") {
          if (ch === "\x1b") escape = ch; else out += ch;
          continue;
        }
        escape += ch;
        if (escape.length === 2 && ch !== "[") { out += escape; escape = ""; continue; }
        if (escape.length > 2 && ch >= "@" && ch <= "~") {
          const params = escape.slice(2, -1);
          out += ch === "m" && /^[0-9;]*$/.test(params) ? SgrCodes(params) : escape;
          escape = "";
        } else if (escape.length > 64) { out += escape; escape = ""; }
      }
      return out;
    }
    return Translate;
  }

  return Object.freeze({ kVga, MakeTranslator });
})();
