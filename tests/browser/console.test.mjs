// The console in a real browser: what a person sees in the three frames
// through a console login, a server login, a server logout and a console
// logout; Back after a logout; a manager deleted while he works; an
// unknown page; the address restrictions written into Apache's
// configuration.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  afterNavigation, assertPoolsEnded, body, consoleLogin, consoleUrl, frame, frameText, fromMenu, openBrowser, openInBody,
  poolPipes, shot,
} from './console.mjs';

const webServerConf = process.env.VIVEREZID_WEB_CONF || '/usr/VQ/etc/manager.conf';
let browser;

before(async () => { browser = await openBrowser(); });
after(async () => { await browser?.close(); });

test('the frame page loads its three frames and keeps the session in a cookie', async () => {
  const page = await browser.newPage();
  const response = await page.goto(consoleUrl);
  assert.equal(response.status(), 200);
  assert.match(await page.title(), /^VQ Server Manager/);
  for (const name of ['toolbar', 'menu', 'body']) {
    assert.ok(frame(page, name), `frame ${name} is there`);
    await frame(page, name).waitForLoadState();
  }
  await shot(page, 'frame page');
  const cookies = await page.context().cookies(consoleUrl);
  const session = cookies.find((c) => c.name === 'CGISESSID');
  assert.ok(session, 'the session cookie is set');
  assert.match(session.value, /^[A-Za-z0-9_]{32}$/);
  await page.context().close();
});

test('the toolbar and the menu follow a console login, a server login and both logouts', async () => {
  const page = await browser.newPage();
  await page.goto(consoleUrl);
  assert.doesNotMatch(await frameText(page, 'toolbar', () => true), /User:|Log out/);

  await consoleLogin(page);
  assert.match(await body(page).innerText('main'), /Logged in as viverezid \(Administrator\)/);
  const loggedIn = (text) => /User: viverezid \(Administrator\)/.test(text);
  assert.match(await frameText(page, 'toolbar', loggedIn), /User: viverezid \(Administrator\).*Log out/);
  assert.match(await frameText(page, 'menu', (t) => /Log out/.test(t)), /Manager users.*Log out/);

  // The registered server "localhost" is the stand-in VQ server: its "Log
  // in" action opens the server login form with its host and port.
  await fromMenu(page, 'Servers');
  await afterNavigation(page, 'server login form of localhost',
    () => body(page).click('tr:has(td:text-is("localhost")) >> text=Log in'));
  assert.equal(await body(page).inputValue('input[name=vqserver_name]'), 'localhost');
  assert.equal(await body(page).inputValue('input[name=portnumber]'), '22');
  assert.match(await body(page).textContent('#vz-single-server'), /Not logged in to this server\./);
  await body(page).fill('input[name=vqserver_login]', 'vqadmin');
  await body(page).fill('input[name=vqserver_pass]', 'vqadmin123');
  await afterNavigation(page, 'server page', () => body(page).click('text=Log in to the server'));
  const facts = await body(page).textContent('#vz-single-server');
  assert.match(facts, /vqadmin \(administrator\)/);
  assert.match(facts, /Server version\s*Version 3\./);
  const onServer = (text) => /Server: localhost \(localhost\) as vqadmin/.test(text);
  assert.match(await frameText(page, 'toolbar', onServer), /User: viverezid .*Server: localhost \(localhost\) as vqadmin/);
  assert.match(await frameText(page, 'menu', (t) => /localhost - version/.test(t)), /localhost \(localhost\) - version 3/);

  await afterNavigation(page, 'server logout', () => body(page).click('button:text-is("Log out of this server")'));
  assert.match(await body(page).innerText('main'), /You have logged out of the server\./);
  const offServer = (text) => !/Server:/.test(text);
  assert.doesNotMatch(await frameText(page, 'toolbar', offServer), /Server:/);
  assert.match(await frameText(page, 'toolbar', offServer), /User: viverezid/);
  assert.doesNotMatch(await frameText(page, 'menu', (t) => !/version/.test(t)), /localhost \(localhost\)/);

  // The toolbar's own "Log out".
  await afterNavigation(page, 'console logout', () => frame(page, 'toolbar').click('button:text-is("Log out")'));
  assert.ok(await body(page).$('input[name=viverezid_login]'), 'the login form is back');
  const loggedOut = (text) => !/User:/.test(text);
  assert.doesNotMatch(await frameText(page, 'toolbar', loggedOut), /User:|Log out/);
  assert.doesNotMatch(await frameText(page, 'menu', (t) => !/Log out/.test(t)), /Manager users|Log out/);
  await page.context().close();
});

test('a login sent while the menu and the toolbar still load shows the user in both', async () => {
  const page = await browser.newPage();
  await page.goto(consoleUrl);
  await body(page).waitForLoadState();
  // No wait for the other frames: the login form has them loaded again, and
  // the login goes while they load, as a quick person's would.
  await body(page).fill('input[name=viverezid_login]', 'viverezid');
  await body(page).fill('input[name=viverezid_pass]', 'viverezid');
  await afterNavigation(page, 'logged in at once', () => body(page).click('button[type=submit]:not([name])'));
  const loggedIn = (t) => /User: viverezid/.test(t);
  assert.match(await frameText(page, 'toolbar', loggedIn), /User: viverezid \(Administrator\)/);
  assert.match(await frameText(page, 'menu', (t) => /Log out/.test(t)), /Manager users.*Log out/);
  await page.close();
});

test('Back after a logout shows no page of the user who logged out', async () => {
  const page = await browser.newPage();
  await consoleLogin(page);
  await fromMenu(page, 'Manager users');
  assert.match(await body(page).innerText('main'), /Manager users/);
  await afterNavigation(page, 'logout from the menu', () => frame(page, 'menu').click('button:text-is("Log out")'));
  assert.ok(await body(page).$('input[name=viverezid_login]'), 'the login form is shown');

  // Back to the manager users page, then to the page the login showed: the
  // first is asked of the console again, the second (the answer to a POST)
  // is not shown at all.
  for (const step of ['back to the users page', 'back to the login outcome']) {
    await Promise.all([
      body(page).waitForNavigation().catch((e) => { if (!/ERR_CACHE_MISS/.test(e.message)) throw e; }),
      page.evaluate(() => history.back())]);
    await shot(page, step);
    const shown = (await body(page).innerText('body')).replace(/\s+/g, ' ');
    assert.doesNotMatch(shown, /Manager users|Logged in as|You are logged in|viverezid \(Administrator\)/, step);
  }
  assert.doesNotMatch(await frameText(page, 'toolbar', () => true), /User:/);
  await page.context().close();
});

const shownText = async (page) => (await body(page).innerText('body')).replace(/\s+/g, ' ');

test('a manager deleted in another browser is logged out of the console and of his server at his next click', async () => {
  const admin = await browser.newPage();
  await consoleLogin(admin);
  await fromMenu(admin, 'Manager users');
  await afterNavigation(admin, 'add user form', () => body(admin).click('text=Add a user'));
  await body(admin).fill('input[name=vqman_new_usr_name]', 'kim');
  await body(admin).fill('input[name=vqman_new_usr_pass1]', 'secret1');
  await body(admin).fill('input[name=vqman_new_usr_pass2]', 'secret1');
  await afterNavigation(admin, 'user added', () => body(admin).click('button:text-is("Add")'));
  assert.match(await shownText(admin), /User kim was added\./);

  // Kim works on the stand-in server in a browser of his own.
  const before = poolPipes();
  const kim = await browser.newPage();
  await consoleLogin(kim, 'kim', 'secret1');
  await fromMenu(kim, 'Server login');
  await body(kim).fill('input[name=vqserver_name]', 'localhost');
  await body(kim).fill('input[name=portnumber]', '22');
  await body(kim).fill('input[name=vqserver_login]', 'vqadmin');
  await body(kim).fill('input[name=vqserver_pass]', 'vqadmin123');
  await afterNavigation(kim, 'kim on the server', () => body(kim).click('text=Log in to the server'));
  assert.match(await body(kim).textContent('#vz-single-server'), /vqadmin \(administrator\)/);
  assert.notEqual(poolPipes().size, before.size, 'the server login started a connection pool');

  await fromMenu(admin, 'Manager users');
  await afterNavigation(admin, 'delete kim', () => body(admin).click('tr:has(td:text-is("kim")) >> text=Delete'));
  await afterNavigation(admin, 'kim deleted', () => body(admin).click('button:text-is("Delete")'));
  assert.match(await shownText(admin), /User kim was deleted\./);

  // Kim's next click shows the login form, which says why; his server
  // connection has ended with his login.
  await fromMenu(kim, 'Manager users');
  const shown = await shownText(kim);
  assert.match(shown, /Your login has ended: your account was deleted or its password was changed\. Please log in again\./);
  assert.doesNotMatch(shown, /Manager users|Logged in as/);
  assert.ok(await body(kim).$('input[name=viverezid_login]'), 'the login form is shown');
  assert.doesNotMatch(await frameText(kim, 'toolbar', (t) => !/User:/.test(t)), /User:|Server:/);
  assert.doesNotMatch(await frameText(kim, 'menu', (t) => !/Log out/.test(t)), /Manager users|Log out|localhost/);
  await assertPoolsEnded(before, 'the ended login ends its server connection');
  // The administrator goes on.
  await fromMenu(admin, 'Manager users');
  assert.match(await body(admin).innerText('main'), /Manager users/);
  await kim.context().close();
  await admin.context().close();
});

test('an unknown page is an error', async () => {
  const page = await browser.newPage();
  await consoleLogin(page);
  await openInBody(page, 'unknown action', '?page=body&action=noSuchPage');
  assert.match(await body(page).innerText('body'), /The request could not be completed/);
  await page.context().close();
});

test('the address restrictions are written into Apache\'s configuration and Apache reloads', async () => {
  const page = await browser.newPage();
  await consoleLogin(page);
  await fromMenu(page, 'Options');

  // Only the loopback addresses keep reaching the console.
  await body(page).fill('textarea[name=ipacclist]', '127.0.0.1 localhost');
  await afterNavigation(page, 'restrictions saved',
    () => body(page).click('form:has(textarea[name=ipacclist]) button[type=submit]'));
  // "modify.restrictions.ok": written, and the graceful reload succeeded.
  assert.match(await body(page).textContent('#vz-options-message'), /^The changes were saved\.$/);
  const conf = readFileSync(webServerConf, 'utf8');
  assert.match(conf, /### ADDRESS RESTRICTIONS START ###\n\tAllow from 127\.0\.0\.1 localhost\n### ADDRESS RESTRICTIONS STOP ###/);

  // And back to everybody.
  await body(page).fill('textarea[name=ipacclist]', 'All');
  await afterNavigation(page, 'restrictions lifted',
    () => body(page).click('form:has(textarea[name=ipacclist]) button[type=submit]'));
  assert.match(readFileSync(webServerConf, 'utf8'), /\tAllow from All\n/);
  await page.context().close();
});
