// The console in a real browser: headless Chromium, driven by
// playwright-core, against the console that Apache serves.
//
//   VIVEREZID_URL   the console's address (default http://127.0.0.1:8088/viverezid)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const consoleUrl = process.env.VIVEREZID_URL || 'http://127.0.0.1:8088/viverezid';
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
