# SPDX-License-Identifier: BSD-3-Clause
"""Opens every page of the built documentation site in headless Chromium, in a window 1280
pixels wide, and checks that it renders and that it fits:

- a screenshot that is not blank, the page's own title, no console error, no request that
  fails or leaves the local server, every image loaded;
- the page no wider than the window; nothing in the page's column that runs past it unless
  it sits in a box that scrolls sideways, itself inside the column; no content cut by a box
  that hides what overflows it; a block of lines no longer than 100 characters (the
  toolkit's line length: its help texts and code) shown whole, without scrolling;
- every figure legible: shown at 64 pixels or more a figure inch (two thirds of the size
  CSS gives an inch), so that a figure's 10-point text is 9 pixels or more on the screen; and
  nothing drawn on a Matplotlib figure's outermost pixels (a title or label that runs off
  the figure is cut);
- no prose that names a page of the site by its source file (docs/NAME.md) instead of
  linking it;

and, in the built files, that every internal link and image of every page resolves (its file,
and its anchor). The pages opened are every page Sphinx made from a source, and the PAGEs
named (which must exist). The full-page screenshots are kept in OUT.

Chromium is driven over its DevTools protocol on a pipe (--remote-debugging-pipe), so that
nothing but the standard library is needed. The site is served on 127.0.0.1, as a browser
would see it from any web server.

usage: browser_check.py CHROMIUM HTML_DIR OUT [PAGE ...]
"""
import base64
import functools
import html.parser
import http.server
import io
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from PIL import Image


class Links(html.parser.HTMLParser):
    def __init__(self) -> None:
        super().__init__()
        self.ids: set = set()
        self.targets: list = []
        self.title = ""
        self._in_title = False

    def handle_starttag(self, tag, attrs):  # noqa: ANN001
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        if tag == "a" and "name" in attrs:
            self.ids.add(attrs["name"])
        for key in ("href", "src"):
            if attrs.get(key):
                self.targets.append((tag, attrs[key]))
        if tag == "title":
            self._in_title = True

    def handle_endtag(self, tag):  # noqa: ANN001
        if tag == "title":
            self._in_title = False

    def handle_data(self, data):  # noqa: ANN001
        if self._in_title:
            self.title += data


def parse(path: str) -> Links:
    links = Links()
    with open(path, encoding="utf-8") as page:
        links.feed(page.read())
    return links


def check_links(root: str) -> list:
    """Every internal link and image of every page: its file, and its anchor in it."""
    faults, parsed = [], {}
    # The pages Sphinx wrote; _static holds the theme's own templates, not pages.
    pages = [os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs
             if f.endswith(".html") and not os.path.relpath(d, root).startswith(("_static", "_sources"))]
    for page in pages:
        parsed[page] = parse(page)
    for page in pages:
        for tag, target in parsed[page].targets:
            url = urllib.parse.urlsplit(target)
            if url.scheme in ("http", "https"):
                if tag in ("img", "script", "link"):
                    faults.append(f"{page}: fetches {target}")
                continue
            if url.scheme or target.startswith("//"):
                continue  # mailto: and the like
            path = os.path.normpath(os.path.join(os.path.dirname(page), urllib.parse.unquote(url.path))) \
                if url.path else page
            if os.path.isdir(path):
                path = os.path.join(path, "index.html")
            if not os.path.exists(path):
                faults.append(f"{os.path.relpath(page, root)}: {target} does not exist")
                continue
            if url.fragment and path.endswith(".html"):
                ids = parsed[path].ids if path in parsed else parse(path).ids
                if urllib.parse.unquote(url.fragment) not in ids:
                    faults.append(f"{os.path.relpath(page, root)}: no anchor {target}")
    return faults


class Browser:
    """Chromium over the DevTools protocol on file descriptors 3 and 4."""

    def __init__(self, chromium: str, profile: str) -> None:
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()

        def wire() -> None:
            # Through fresh copies: a pipe end that is already 3 or 4 would keep its
            # close-on-exec flag under a dup2 onto itself.
            reading, writing = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self.process = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
             "--no-first-run", "--disable-extensions", "--disable-background-networking",
             "--hide-scrollbars",
             f"--user-data-dir={profile}", "--remote-debugging-pipe", "about:blank"],
            preexec_fn=wire, close_fds=False,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._buffer = b""
        self._next = 0
        self.events: list = []

    def send(self, method: str, params: dict = None, session: str = None,
             timeout: float = 60) -> dict:
        self._next += 1
        message = {"id": self._next, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            reply = self.receive(deadline)
            if reply.get("id") == self._next:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self.events.append(reply)

    def receive(self, deadline: float) -> dict:
        while b"\0" not in self._buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("Chromium did not answer in time")
            chunk = os.read(self._from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("Chromium closed its pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def wait_for(self, method: str, session: str, timeout: float = 60) -> None:
        deadline = time.monotonic() + timeout
        while not any(e.get("method") == method and e.get("sessionId") == session
                      for e in self.events):
            self.events.append(self.receive(deadline))

    def close(self) -> None:
        try:
            self.send("Browser.close", timeout=10)
        except (RuntimeError, TimeoutError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def not_blank(png: bytes) -> bool:
    """More than a page's background: enough pixels away from the most common colour."""
    picture = Image.open(io.BytesIO(png)).convert("L")
    histogram = picture.histogram()
    background = max(range(256), key=lambda v: histogram[v])
    away = sum(n for v, n in enumerate(histogram) if abs(v - background) > 32)
    return away > 0.01 * picture.width * picture.height


WIDTH = 1280  # pixels: the window every page is opened in
LINE = 100  # characters: the toolkit's line length, of its help texts and code

# Run in the page: everything in the page's column that runs past it, outside a box that
# scrolls sideways; content a box cuts off; blocks of lines of at most LINE characters
# that need scrolling.
LAYOUT = r"""(() => {
  const faults = [];
  const page = document.documentElement;
  if (page.scrollWidth > page.clientWidth + 1)
    faults.push(`the page is ${page.scrollWidth} px wide in a window ${page.clientWidth} px wide`);
  const main = document.querySelector('main');
  if (!main) return faults.concat(['the page has no main column']);
  const style = e => getComputedStyle(e);
  const column = main.getBoundingClientRect(), padding = style(main);
  const left = column.left + parseFloat(padding.paddingLeft) - 1;
  const right = column.right - parseFloat(padding.paddingRight) + 1;
  const scrolls = e => ['auto', 'scroll'].includes(style(e).overflowX);
  const hides = e => ['hidden', 'clip'].includes(style(e).overflowX);
  const where = e => {
    const section = e.closest('section, div.section');
    const heading = section && section.querySelector('h1, h2, h3, h4, h5, h6');
    const text = (e.innerText || e.getAttribute('alt') || '').trim().replace(/\s+/g, ' ')
      .slice(0, 40);
    return `${e.tagName.toLowerCase()} "${text}"` +
      (heading ? ` under "${heading.textContent.replace('\u00b6', '').trim()}"` : '');
  };
  const flagged = new Set();
  const within = (e, set) => {
    for (let a = e.parentElement; a && a !== main; a = a.parentElement) if (set.has(a)) return true;
    return false;
  };
  const scroller = e => {
    for (let a = e.parentElement; a && a !== main; a = a.parentElement) if (scrolls(a)) return a;
    return null;
  };
  for (const e of main.querySelectorAll('*')) {
    if (within(e, flagged)) continue;
    const box = e.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) continue;
    const outer = scroller(e);
    if (!outer && (box.right > right || box.left < left)) {
      const past = Math.round(Math.max(box.right - right, left - box.left));
      faults.push(`${where(e)} runs ${past} px past the column: ${Math.round(box.width)} px ` +
                  `wide in a column of ${Math.round(right - left - 2)}, in no box that scrolls`);
      flagged.add(e);
    } else if (hides(e) && e.scrollWidth > e.clientWidth + 1) {
      faults.push(`${where(e)} is cut: ${e.scrollWidth} px of content in a box of ` +
                  `${e.clientWidth} px that hides the rest`);
      flagged.add(e);
    } else if (e.tagName === 'PRE') {
      const longest = Math.max(...e.textContent.split('\n').map(line => line.length));
      const shown = scrolls(e) ? e : (outer || e);
      if (longest <= LINE && shown.scrollWidth > shown.clientWidth + 1) {
        faults.push(`${where(e)}: lines of ${longest} characters at most need ` +
                    `${shown.scrollWidth} px, and its box shows ${shown.clientWidth}`);
        flagged.add(e);
      }
    }
  }
  return faults;
})()""".replace("LINE", str(LINE))

# Run in the page: the figures of the page's column (not the gallery's thumbnails) as shown.
FIGURES = """Array.from(document.querySelectorAll('main img'))
  .filter(i => !i.closest('.sphx-glr-thumbcontainer'))
  .map(i => ({src: i.currentSrc || i.src, shown: i.getBoundingClientRect().width,
              natural: i.naturalWidth}))"""

# Run in the page: the source files of the site's pages named in prose, not linked.
NAMED_SOURCES = r"""(() => {
  const named = [];
  const main = document.querySelector('main') || document.body;
  const walker = document.createTreeWalker(main, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    const node = walker.currentNode;
    if (node.parentElement.closest('pre, code, a, .highlight')) continue;
    for (const found of node.textContent.matchAll(/\bdocs\/[\w\/.-]+\.(md|rst)\b/g))
      named.push(found[0]);
  }
  return named;
})()"""

LEGIBLE = 64  # pixels a figure inch, at least
CSS_INCH = 96  # a picture that does not say its resolution is taken at CSS's own


def figure_faults(page: str, figures: list, origin: str, root: str) -> list:
    """Each figure's size as shown against its resolution, and its outermost pixels."""
    faults = []
    for figure in figures:
        if not figure["src"].startswith(origin) or not figure["natural"]:
            continue  # not loaded: reported with the images
        url = urllib.parse.unquote(urllib.parse.urlsplit(figure["src"]).path)
        path = os.path.join(root, url.lstrip("/"))
        name = os.path.relpath(path, root)
        with Image.open(path) as picture:
            dpi = float(picture.info.get("dpi", (CSS_INCH,))[0]) or CSS_INCH
            matplotlib = "matplotlib" in str(picture.info.get("Software", "")).lower()
            rgb = picture.convert("RGB")
        per_inch = figure["shown"] / (figure["natural"] / dpi)
        if per_inch < LEGIBLE:
            faults.append(f"{page}: {name} is shown {figure['shown']:.0f} px wide, "
                          f"{per_inch:.0f} px a figure inch (it is {figure['natural']} px at "
                          f"{dpi:.0f} dpi): under {LEGIBLE}, its text is not legible")
        if matplotlib:
            drawn = edge_pixels(rgb)
            if drawn:
                faults.append(f"{page}: {name} has something drawn on its outermost pixels "
                              f"({drawn}): a title or label runs off the figure")
    return faults


def edge_pixels(picture: Image.Image) -> str:
    """The sides of a figure with more than 2 pixels away from its background colour."""
    width, height = picture.size
    pixels = picture.load()
    sides = {"top": [(x, 0) for x in range(width)],
             "bottom": [(x, height - 1) for x in range(width)],
             "left": [(0, y) for y in range(height)],
             "right": [(width - 1, y) for y in range(height)]}
    border = [pixels[p] for points in sides.values() for p in points]
    background = max(set(border), key=border.count)
    found = []
    for side, points in sides.items():
        away = sum(1 for p in points if max(abs(a - b) for a, b in zip(pixels[p], background)) > 48)
        if away > 2:
            found.append(f"{side}: {away}")
    return ", ".join(found)


def site_pages(root: str) -> list:
    """The pages Sphinx made from a source (it keeps each source beside them in _sources)."""
    sources = os.path.join(root, "_sources")
    pages = []
    for folder, _, files in os.walk(sources):
        for f in files:
            if f.endswith(".txt"):
                source = os.path.relpath(os.path.join(folder, f), sources)[:-len(".txt")]
                pages.append(os.path.splitext(source)[0] + ".html")
    return sorted(p.replace(os.sep, "/") for p in pages if os.path.exists(os.path.join(root, p)))


def check_page(browser: Browser, origin: str, page: str, root: str, out: str) -> list:
    faults = []
    target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    for domain in ("Page", "Runtime", "Log", "Network"):
        browser.send(f"{domain}.enable", session=session)
    browser.send("Emulation.setDeviceMetricsOverride",
                 {"width": WIDTH, "height": 1000, "deviceScaleFactor": 1, "mobile": False},
                 session=session)
    browser.events.clear()
    browser.send("Page.navigate", {"url": f"{origin}/{page}"}, session=session)
    browser.wait_for("Page.loadEventFired", session)
    time.sleep(0.5)  # let the theme's scripts finish what they start on load

    def evaluate(expression: str):  # noqa: ANN202
        return browser.send("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                            session=session)["result"].get("value")

    title = evaluate("document.title")
    expected = parse(os.path.join(root, page)).title.strip()
    if not title or title != expected:
        faults.append(f"{page}: title {title!r}, the page's own {expected!r}")
    broken = evaluate("Array.from(document.images).filter(i => !i.complete || i.naturalWidth === 0)"
                      ".map(i => i.src)")
    if broken:
        faults.append(f"{page}: images not loaded: {broken}")
    for event in browser.events:
        if event.get("sessionId") != session:
            continue
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            faults.append(f"{page}: console error {params.get('args')}")
        elif method == "Runtime.exceptionThrown":
            faults.append(f"{page}: exception {params['exceptionDetails'].get('text')}")
        elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
            faults.append(f"{page}: {params['entry'].get('text')} {params['entry'].get('url', '')}")
        elif method == "Network.requestWillBeSent":
            url = params["request"]["url"]
            if not (url.startswith(origin) or url.startswith("data:") or url == "about:blank"):
                faults.append(f"{page}: fetches {url}")
        elif method == "Network.responseReceived" and params["response"]["status"] >= 400:
            faults.append(f"{page}: {params['response']['status']} for {params['response']['url']}")
        elif method == "Network.loadingFailed" and not params.get("canceled"):
            faults.append(f"{page}: a request failed: {params.get('errorText')}")
    faults += [f"{page}: {fault}" for fault in evaluate(LAYOUT)]
    faults += figure_faults(page, evaluate(FIGURES), origin, root)
    sources = {os.path.splitext(p)[0] for p in site_pages(root)}
    for named in evaluate(NAMED_SOURCES):
        if os.path.splitext(named[len("docs/"):])[0] in sources:
            faults.append(f"{page}: names {named} instead of linking its page")
    shot = base64.b64decode(browser.send("Page.captureScreenshot",
                                         {"format": "png", "captureBeyondViewport": True},
                                         session=session)["data"])
    name = page.replace("/", "_").replace(".html", ".png")
    with open(os.path.join(out, name), "wb") as picture:
        picture.write(shot)
    if not not_blank(shot):
        faults.append(f"{page}: the screenshot is blank")
    browser.send("Target.closeTarget", {"targetId": target})
    print(f"{page}: {title!r}, screenshot {name}")
    return faults


def main() -> int:
    chromium, root, out = sys.argv[1:4]
    named = sys.argv[4:]
    faults = [f"{p}: no such page" for p in named if not os.path.exists(os.path.join(root, p))]
    pages = site_pages(root)
    pages += [p for p in named if p not in pages and os.path.exists(os.path.join(root, p))]
    if not pages:
        faults.append(f"{root}: no pages")
    os.makedirs(out, exist_ok=True)
    faults += check_links(root)
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args) -> None:  # noqa: ANN002
            pass

    with tempfile.TemporaryDirectory() as profile:
        # Chromium starts before the server's thread: a child's set-up must not run beside
        # other threads.
        browser = Browser(chromium, profile)
        handler = functools.partial(Quiet, directory=root)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        origin = f"http://127.0.0.1:{server.server_address[1]}"
        try:
            for page in pages:
                faults += check_page(browser, origin, page, root, out)
        finally:
            browser.close()
            server.shutdown()
    for fault in faults:
        print("FAULT:", fault)
    print(f"{len(pages)} pages opened, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
