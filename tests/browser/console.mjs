// What the browser tests share: a headless Chromium driven by
// playwright-core, the console's three frames, navigation, what a frame
// shows, screenshots, and a visit to the stand-in VQ server.
//
//   VIVEREZID_URL    the console's address (default http://127.0.0.1:8088/viverezid)
//   VIVEREZID_SHOTS  when set, a folder that receives a full-page screenshot
//                    of every page shown
//   CHROMIUM         the browser (default /usr/bin/chromium)
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { chromium } from 'playwright-core';

export const consoleUrl = process.env.VIVEREZID_URL || 'http://127.0.0.1:8088/viverezid';
const shots = process.env.VIVEREZID_SHOTS || '';

// A headless Chromium. Each test opens its pages in a context of its own
// (newPage below), so that no test sees another's session cookie.
export async function openBrowser() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return {
    // A page in a new browser context: a browser of its own, cookies and
    // all. close() on the page's context ends it. headers go with every
    // request of the context; script runs in every page before its own
    // scripts.
    async newPage({ headers, script } = {}) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, extraHTTPHeaders: headers });
      if (script) await context.addInitScript(script);
      return context.newPage();
    },
    close: () => browser.close(),
  };
}

// A frame of the console page: "toolbar", "menu" or "body".
export const frame = (page, name) => page.frame({ name });
export const body = (page) => frame(page, 'body');

let shotNumber = 0;

// Saves a full-page screenshot of the console page into VIVEREZID_SHOTS,
// named by its number and what it shows. The window grows to the height of
// the body frame's page first, so that the whole page is on it.
export async function shot(page, what) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  const file = basename(process.argv[1] || 'browser', '.test.mjs');
  const name = `${file}-${String(++shotNumber).padStart(3, '0')}-${what.replace(/[^A-Za-z0-9]+/g, '-')}.png`;
  const size = page.viewportSize();
  const height = await body(page)?.evaluate(() => document.documentElement.scrollHeight).catch(() => 0);
  if (height + 80 > size.height) await page.setViewportSize({ width: size.width, height: height + 80 });
  await page.screenshot({ path: join(shots, name), fullPage: true });
  await page.setViewportSize(size);
}

// Runs action (a click, a submit) and waits until the body frame shows the
// page it leads to; then takes its screenshot.
export async function afterNavigation(page, what, action) {
  await Promise.all([body(page).waitForNavigation(), action()]);
  await body(page).waitForLoadState();
  await shot(page, what);
}

// Opens a page of the console in the body frame, as a link would.
export async function openInBody(page, what, query) {
  await afterNavigation(page, what, () => body(page).evaluate((q) => { window.location.href = q; }, query));
}

// The text that a frame shows once it satisfies wanted (a function of the
// text); frames that the page reloads are read again until they do, for up
// to ten seconds. Gives the last text read either way, for the assertion.
export async function frameText(page, name, wanted) {
  let text = '';
  for (let i = 0; i < 100; ++i) {
    try {
      const target = frame(page, name);
      await target.waitForLoadState();
      text = (await target.innerText('body')).replace(/\s+/g, ' ').trim();
      if (wanted(text)) return text;
    } catch {
      // The frame was being loaded again.
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return text;
}

// Opens the console and logs in.
export async function consoleLogin(page, name = 'viverezid', password = 'viverezid') {
  await page.goto(consoleUrl);
  await body(page).waitForLoadState();
  // The login form has the menu and the toolbar loaded again; a login sent
  // while they still load leaves them showing nobody logged in.
  await page.waitForLoadState('networkidle');
  await shot(page, 'login form');
  await body(page).fill('input[name=viverezid_login]', name);
  await body(page).fill('input[name=viverezid_pass]', password);
  await afterNavigation(page, `logged in as ${name}`, () => body(page).click('button[type=submit]:not([name])'));
}

// Clicks an entry of the menu.
export async function fromMenu(page, entry) {
  await afterNavigation(page, entry, () => frame(page, 'menu').click(`text=${entry}`));
}

// The pipes of the connection pools on this machine.
export const poolPipes = () => new Set(readdirSync('/tmp').filter((name) => /^ruduz_\d+\.(in|out|err)$/.test(name)));

// Waits until the connection pools started since before (a set of pool
// pipes) have ended; fails when one is left after ten seconds.
export async function assertPoolsEnded(before, why) {
  let left = [];
  for (let i = 0; i < 100; ++i) {
    left = [...poolPipes()].filter((name) => !before.has(name));
    if (left.length === 0) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.deepEqual(left, [], why);
}

// Logs in to the console, opens the login form of the stand-in server
// (localhost) from the server list and logs in with account and password;
// the body frame then shows the server page.
export async function standInLogin(page, account = 'vqadmin', password = 'vqadmin123') {
  await consoleLogin(page);
  await fromMenu(page, 'Servers');
  await afterNavigation(page, 'server login form of localhost',
    () => body(page).click('tr:has(td:text-is("localhost")) >> text=Log in'));
  await body(page).fill('input[name=vqserver_login]', account);
  await body(page).fill('input[name=vqserver_pass]', password);
  await afterNavigation(page, 'server page', () => body(page).click('text=Log in to the server'));
}

// Logs in to the console and to the stand-in server (localhost, account
// vqadmin unless options give account and password) in a page of its own
// (made with options, as newPage takes them), runs steps on the server
// page, and logs out of the server whatever the steps did. The logout ends
// the connection pool that the login started: its pipes go once the pool
// has seen its ssh client leave.
export async function onStandInServer(browser, steps, options = {}) {
  const before = poolPipes();
  const page = await browser.newPage(options);
  try {
    await standInLogin(page, options.account, options.password);
    await steps(page);
  } finally {
    await afterNavigation(page, 'server page again', () => frame(page, 'menu').click('a.connected-server'));
    await afterNavigation(page, 'server logout', () => body(page).click('button:text-is("Log out of this server")'));
    assert.match(await body(page).innerText('body'), /You have logged out of the server\./);
    await page.context().close();
    await assertPoolsEnded(before, 'the server logout ends the connection pool');
  }
}
