// The console in a real browser: a page offers only what the person may do,
// asks before it deletes, and its forms look alike.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  afterNavigation, body, consoleLogin, consoleUrl, frame, fromMenu, openBrowser, openInBody, shot,
} from './console.mjs';

let browser;

before(async () => { browser = await openBrowser(); });
after(async () => { await browser?.close(); });

const shownText = async (page) => (await body(page).innerText('body')).replace(/\s+/g, ' ');

async function logout(page) {
  await afterNavigation(page, 'logout', () => frame(page, 'menu').click('button:text-is("Log out")'));
}

// The links of the row of a user on the manager users page.
async function userActions(page, name) {
  return body(page).$$eval(`tr:has(td:text-is("${name}")) td.actions a`, (links) => links.map((a) => a.textContent));
}

test('deleting a server from the list asks first, and Cancel keeps it', async () => {
  const page = await browser.newPage();
  await consoleLogin(page);
  await fromMenu(page, 'Servers');
  await afterNavigation(page, 'add server form', () => body(page).click('text=Add a server'));
  await body(page).fill('input[name=name]', 'beta');
  await body(page).fill('input[name=hostname]', 'beta.example.test');
  await body(page).fill('input[name=portnumber]', '2200');
  await afterNavigation(page, 'server added', () => body(page).click('button:text-is("Add")'));
  assert.match(await shownText(page), /Server beta was added\./);

  const question = 'text=Delete beta from your list of servers?';
  for (const answer of ['Cancel', 'Delete']) {
    await afterNavigation(page, 'beta selected', () => body(page).click('a:text-is("beta")'));
    assert.equal(await body(page).isVisible(question), false, 'no question before the click');
    await body(page).click('summary:text-is("Delete from the list")');
    assert.equal(await body(page).isVisible(question), true, 'the question');
    await shot(page, 'delete asks first');
    assert.ok(await body(page).$('tr:has(a:text-is("beta"))'), 'still listed while asking');
    await afterNavigation(page, `answered ${answer}`,
      () => body(page).click(`.selected :is(a, button):text-is("${answer}")`));
  }
  assert.match(await shownText(page), /Server beta was deleted\./);
  assert.equal(await body(page).$('tr:has(a:text-is("beta"))'), null);
  await page.context().close();
});

test('the manager users page offers each user only what he may do', async () => {
  const page = await browser.newPage();
  await consoleLogin(page);
  await fromMenu(page, 'Manager users');
  // The administrator: every password, every other user's delete, and Add.
  assert.deepEqual(await userActions(page, 'viverezid'), ['Password']);
  await afterNavigation(page, 'add user form', () => body(page).click('text=Add a user'));
  await body(page).fill('input[name=vqman_new_usr_name]', 'ann');
  await body(page).fill('input[name=vqman_new_usr_pass1]', 'secret1');
  await body(page).fill('input[name=vqman_new_usr_pass2]', 'secret1');
  await afterNavigation(page, 'user added', () => body(page).click('button:text-is("Add")'));
  assert.deepEqual(await userActions(page, 'ann'), ['Password', 'Delete']);
  await logout(page);

  // A manager: his own password only, and no Add while the options say so.
  await consoleLogin(page, 'ann', 'secret1');
  await fromMenu(page, 'Manager users');
  assert.deepEqual(await userActions(page, 'ann'), ['Password']);
  assert.deepEqual(await userActions(page, 'viverezid'), []);
  assert.equal(await body(page).$('text=Add a user'), null);
  // A crafted request is still refused.
  await openInBody(page, 'crafted delete', '?page=body&action=confManagerUsers&op=Delete&vqman_usr_name=viverezid');
  assert.match(await shownText(page), /Only an administrator can delete users\./);
  await logout(page);

  // Managers may add managers once the options allow it.
  await consoleLogin(page);
  await fromMenu(page, 'Options');
  await body(page).check('input[name=allowManagerCreateUser]');
  await afterNavigation(page, 'managers may add', () => body(page).click('form:has([name=allowManagerCreateUser]) button'));
  await logout(page);
  await consoleLogin(page, 'ann', 'secret1');
  await fromMenu(page, 'Manager users');
  assert.ok(await body(page).$('text=Add a user'), 'Add is offered');
  await logout(page);

  // And the administrator deletes ann, after the confirmation.
  await consoleLogin(page);
  await fromMenu(page, 'Manager users');
  await afterNavigation(page, 'delete user form', () => body(page).click('tr:has(td:text-is("ann")) >> text=Delete'));
  await afterNavigation(page, 'user deleted', () => body(page).click('button:text-is("Delete")'));
  assert.match(await shownText(page), /User ann was deleted\./);
  await page.context().close();
});

// What a person sees of a form field: its box and its lettering.
const looks = (frameOfPage, selector) => frameOfPage.$eval(selector, (input) => {
  const style = getComputedStyle(input);
  return { width: Math.round(input.getBoundingClientRect().width), padding: style.padding, border: style.border,
           radius: style.borderRadius, font: style.font };
});

test('the server login form looks like every other form and says nothing of an unchosen server', async () => {
  const page = await browser.newPage();
  // The first page holds the console login form and the server login form.
  await page.goto(consoleUrl);
  await body(page).waitForSelector('input[name=vqserver_login]');
  await shot(page, 'first page');
  const consoleField = await looks(body(page), 'input[name=viverezid_login]');
  for (const name of ['vqserver_name', 'portnumber', 'vqserver_login', 'vqserver_pass'])
    assert.deepEqual(await looks(body(page), `input[name=${name}]`), consoleField, name);

  // The server login page without a chosen server.
  await consoleLogin(page);
  await fromMenu(page, 'Server login');
  const shown = await shownText(page);
  assert.match(shown, /Log in to a VQ server/);
  assert.doesNotMatch(shown, /this server/);
  assert.deepEqual(await looks(body(page), 'input[name=vqserver_login]'), consoleField);
  await page.context().close();
});
