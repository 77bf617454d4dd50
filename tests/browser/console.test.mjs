// The console in a real browser: headless Chromium, driven by
// playwright-core, against the console that Apache serves.
//
//   VIVEREZID_URL   the console's address (default http://127.0.0.1:8088/viverezid)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const consoleUrl = process.env.VIVEREZID_URL || 'http://127.0.0.1:8088/viverezid';
const webServerConf = process.env.VIVEREZID_WEB_CONF || '/usr/VQ/etc/manager.conf';
let browser, context, profile;

before(async () => {
  profile = mkdtempSync(join(tmpdir(), 'viverezid-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  browser = context;
});

after(async () => {
  await browser?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

// The body frame of the console page.
const body = (page) => page.frame({ name: 'body' });

// Waits for the body frame to show a new page after an action in it.
async function afterNavigation(page, action) {
  await Promise.all([body(page).waitForNavigation(), action()]);
  await body(page).waitForLoadState();
}

// Opens the console and logs in as the initial administrator.
async function consoleLogin(page) {
  await page.goto(consoleUrl);
  await body(page).waitForLoadState();
  await body(page).fill('input[name=viverezid_login]', 'viverezid');
  await body(page).fill('input[name=viverezid_pass]', 'viverezid');
  await afterNavigation(page, () => body(page).click('button[type=submit]:not([name])'));
}

test('the frame page loads its three frames and keeps the session in a cookie', async () => {
  const page = await context.newPage();
  const response = await page.goto(consoleUrl);
  assert.equal(response.status(), 200);
  assert.match(await page.title(), /^VQ Server Manager/);
  const frames = ['toolbar', 'menu', 'body'];
  for (const name of frames) {
    const frame = page.frame({ name });
    assert.ok(frame, `frame ${name} is there`);
    await frame.waitForLoadState();
  }
  const cookies = await context.cookies(consoleUrl);
  const session = cookies.find((c) => c.name === 'CGISESSID');
  assert.ok(session, 'the session cookie is set');
  assert.match(session.value, /^[A-Za-z0-9_]{32}$/);
  await page.close();
});

test('an administrator logs in, logs in to a VQ server and out again, and logs out', async () => {
  const page = await context.newPage();
  await consoleLogin(page);
  assert.match(await body(page).textContent('main'), /Logged in as viverezid \(Administrator\)/);

  // The registered server "localhost" is the stand-in VQ server.
  await afterNavigation(page, () => page.frame({ name: 'menu' }).click('text=Server login'));
  await body(page).fill('input[name=vqserver_name]', 'localhost');
  await body(page).fill('input[name=portnumber]', '22');
  await body(page).fill('input[name=vqserver_login]', 'vqadmin');
  await body(page).fill('input[name=vqserver_pass]', 'vqadmin123');
  await afterNavigation(page, () => body(page).click('#vz-server-login button[type=submit], form button[type=submit]'));
  const facts = await body(page).textContent('#vz-single-server');
  assert.match(facts, /vqadmin \(administrator\)/);
  assert.match(facts, /Server version\s*Version 3\./);

  // The menu lists the connected server.
  await page.frame({ name: 'menu' }).waitForSelector('text=localhost');

  await afterNavigation(page, () => body(page).click('text=Log out of this server'));
  await page.frame({ name: 'menu' }).waitForLoadState();

  await afterNavigation(page, () => page.frame({ name: 'menu' }).click('text=Log out'));
  assert.ok(await body(page).$('input[name=viverezid_login]'), 'the login form is back');
  await page.close();
});

test('the address restrictions are written into Apache\'s configuration and Apache reloads', async () => {
  const page = await context.newPage();
  await consoleLogin(page);
  await afterNavigation(page, () => page.frame({ name: 'menu' }).click('text=Options'));

  // Only the loopback addresses keep reaching the console.
  await body(page).fill('textarea[name=ipacclist]', '127.0.0.1 localhost');
  await afterNavigation(page, () => body(page).click('form:has(textarea[name=ipacclist]) button[type=submit]'));
  // "modify.restrictions.ok": written, and the graceful reload succeeded.
  assert.match(await body(page).textContent('#vz-options-message'), /^The changes were saved\.$/);
  const conf = readFileSync(webServerConf, 'utf8');
  assert.match(conf, /### ADDRESS RESTRICTIONS START ###\n\tAllow from 127\.0\.0\.1 localhost\n### ADDRESS RESTRICTIONS STOP ###/);

  // And back to everybody.
  await body(page).fill('textarea[name=ipacclist]', 'All');
  await afterNavigation(page, () => body(page).click('form:has(textarea[name=ipacclist]) button[type=submit]'));
  assert.match(readFileSync(webServerConf, 'utf8'), /\tAllow from All\n/);
  await page.close();
});
