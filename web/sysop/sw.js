// The sysop page's service worker (scope /sysop/): a page or a message the board pushes becomes a
// notification titled with the board and the caller, the reason as its text; a tap on it opens the sysop's
// page on that node, in the page already open when there is one. The push's data (docs/sysop-page.md):
// {"kind": "page" | "message", "node", "caller", "reason", "board", "url", "tag"}. It caches nothing:
// everything of the sysop's is no-store.
"use strict";

const kPagePath = "/sysop";
const kIcon = "/sysop/icon.png";

const Text = (value) => (typeof value === "string" ? value : "");
const NodeNumber = (value) => (Number.isInteger(value) && value > 0 && value < 10000 ? value : 0);

self.addEventListener("install", (event) => event.waitUntil(self.skipWaiting()));

// The page a tap opens: the board's own /sysop on that node, whatever else the data names.
function PageUrl(node) {
  return new URL(kPagePath + (node ? `#node=${node}` : ""), self.location.origin).href;
}

function Notice(data) {
  const node = NodeNumber(data.node);
  const caller = Text(data.caller) || "A caller";
  const what = data.kind === "message" ? `${caller} left a message` : `${caller} pages`;
  const board = Text(data.board);
  return {
    title: board ? `${board}: ${what}` : what,
    options: {
      body: Text(data.reason), tag: Text(data.tag) || `${data.kind === "message" ? "message" : "page"}-${node}`,
      renotify: true, icon: kIcon, data: { node, url: PageUrl(node) },
    },
  };
}

self.addEventListener("push", (event) => {
  let data = {};
  try {
    data = event.data ? event.data.json() : {};
  } catch {
    data = {};
  }
  if (!data || typeof data !== "object") data = {};
  const notice = Notice(data);
  event.waitUntil(self.registration.showNotification(notice.title, notice.options));
});

// The page is at /sysop, outside the worker's scope: it is found among the windows it does not control.
async function OpenPage(data) {
  const node = NodeNumber(data?.node);
  const windows = await self.clients.matchAll({ type: "window", includeUncontrolled: true });
  const open = windows.find((client) => new URL(client.url).pathname === kPagePath);
  if (open) {
    try {
      await open.focus();
    } catch {
      // focus is the browser's to give; the page attaches all the same
    }
    open.postMessage({ type: "open", node });
    return;
  }
  await self.clients.openWindow(PageUrl(node));
}

self.addEventListener("notificationclick", (event) => {
  event.notification.close();
  event.waitUntil(OpenPage(event.notification.data));
});
