// The stand-in server's last pages in a real browser: the statistics page
// (its graphs load, its tabs, periods and nodes switch them), the frame's
// keep-alive (a server stays connected across an idle minute with pools
// that end after 20 idle seconds, and is lost without it), and the server
// account's password change; a reload and a session list whose history the
// server refuses.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import {
  afterNavigation, assertPoolsEnded, body, frame, frameText, onStandInServer, openBrowser, poolPipes, shot, standInLogin,
} from './console.mjs';

let browser;

before(async () => { browser = await openBrowser(); });
after(async () => { await browser?.close(); });

const operationMessage = async (page) => (await body(page).innerText('#vz-operation-message')).trim();
const pause = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// The statistics page as the person sees it: the node, the chosen period,
// group and graph, and the graphs on show. Waits until every picture of
// the page has loaded or failed; a picture that failed has natural width 0.
async function statistics(page) {
  await body(page).waitForFunction(() => [...document.images].every((i) => i.complete));
  return body(page).$eval('#vz-statistics', (panel) => {
    const chosen = (selector) => [...panel.querySelectorAll(selector)]
      .filter((e) => e.classList.contains('chosen') && e.offsetParent !== null).map((e) => e.innerText.trim());
    const graphs = [...panel.querySelectorAll('.stats-graph img')];
    return {
      node: panel.querySelector('p.muted').innerText.trim(),
      period: chosen('a.stats-period'), group: chosen('button.stats-group'), graph: chosen('button[data-graph]'),
      shown: graphs.filter((i) => i.offsetParent !== null).map((i) => i.alt),
      unloaded: graphs.filter((i) => !(i.naturalWidth > 0)).map((i) => i.getAttribute('src')),
      count: graphs.length,
    };
  });
}

test('the statistics page shows its graphs, one at a time, for each period and node', async () => {
  await onStandInServer(browser, async (page) => {
    await afterNavigation(page, 'statistics', () => body(page).click('#vz-single-server a:text-is("Statistics")'));
    assert.equal(await body(page).innerText('h1'), 'Statistics of localhost');
    let seen = await statistics(page);
    assert.deepEqual(seen, { node: 'Node: localhost', period: ['Last hour'], group: ['System'], graph: ['Processor'],
                             shown: ['Processor load'], unloaded: [], count: 13 });

    await body(page).click('button:text-is("Processes")');
    assert.deepEqual((await statistics(page)).shown, ['Processes']);
    await body(page).click('button:text-is("Sessions")');
    await body(page).click('button:text-is("Failed")');
    seen = await statistics(page);
    assert.deepEqual([seen.group, seen.graph, seen.shown], [['Sessions'], ['Failed'], ['Failed sessions']]);
    await shot(page, 'statistics, failed sessions');

    // Another period keeps the tabs chosen, with pictures of its own.
    const hourly = await body(page).$eval('img[data-graph=failed]', (i) => i.src);
    await afterNavigation(page, 'statistics of the last week', () => body(page).click('a:text-is("Last week")'));
    seen = await statistics(page);
    assert.deepEqual(seen, { node: 'Node: localhost', period: ['Last week'], group: ['Sessions'], graph: ['Failed'],
                             shown: ['Failed sessions'], unloaded: [], count: 13 });
    assert.notEqual(await body(page).$eval('img[data-graph=failed]', (i) => i.src), hourly);

    // A node has no session graphs: its page opens on the system group.
    await body(page).click('button:text-is("Input and output")');
    await body(page).click('button:text-is("Network sent")');
    await afterNavigation(page, 'statistics of node1', () => body(page).click('a.stats-node:text-is("node1.example:4000")'));
    seen = await statistics(page);
    assert.deepEqual(seen, { node: 'Node: node1.example:4000', period: ['Last week'], group: ['Input and output'],
                             graph: ['Network sent'], shown: ['Network sent'], unloaded: [], count: 9 });
    assert.deepEqual(await body(page).$$eval('button.stats-group', (all) => all.map((b) => b.innerText.trim())),
      ['System', 'Input and output']);
    await afterNavigation(page, 'statistics of the server itself', () => body(page).click('a:text-is("The server itself")'));
    assert.equal((await statistics(page)).node, 'Node: localhost');
  });
});

// Whether the server page of localhost opens from the menu and shows the
// server's users; a lost server's message otherwise.
async function usersFromMenu(page, what) {
  await afterNavigation(page, what, () => frame(page, 'menu').click('a.server-page:text-is("Users")'));
  return (await body(page).innerText('body')).replace(/\s+/g, ' ').trim();
}

// Pools that end after 20 idle seconds; the keep-alive every keepAlive
// milliseconds. The keep-alive's requests are counted on the page.
function shortPools(keepAlive) {
  return {
    headers: { 'X-Viverezid-Test-Pool-Idle-Ms': '20000' },
    script: `window.vzKeepAliveMilliseconds = ${keepAlive};`,
  };
}
const countKeepAlives = (page) => {
  const calls = { count: 0 };
  page.on('request', (request) => { if (request.url().includes('page=toolbarNop')) calls.count += 1; });
  return calls;
};

test('the keep-alive keeps a server connected across an idle minute', async () => {
  await onStandInServer(browser, async (page) => {
    const calls = countKeepAlives(page);
    const toolbar = await frameText(page, 'toolbar', (text) => text.includes('Server:'));
    assert.match(toolbar, /Server: localhost \(localhost\) as vqadmin/);
    await pause(60000);
    assert.ok(calls.count >= 8, `the keep-alive called ${calls.count} times in the idle minute`);
    assert.match(await usersFromMenu(page, 'users after an idle minute'), /Users of localhost/);
    assert.equal(await body(page).innerText('h1'), 'Users of localhost');
    assert.match(await frameText(page, 'toolbar', () => true), /Server: localhost \(localhost\) as vqadmin/);
  }, shortPools(5000));
});

test('without the keep-alive the idle server is lost', async () => {
  const before = poolPipes();
  const page = await browser.newPage(shortPools(3600000));
  try {
    await standInLogin(page);
    const calls = countKeepAlives(page);
    await pause(30000);
    assert.equal(calls.count, 0);
    // The pool ended by itself: the next request finds the server lost
    // and forgets it.
    await assertPoolsEnded(before, 'the idle pool ended');
    assert.match(await usersFromMenu(page, 'users after the idle end'),
      /The connection to the server was lost\. Please log in again\./);
    assert.equal(await frame(page, 'menu').$('a.connected-server'), null, 'the menu no longer offers the server');
  } finally {
    await page.context().close();
  }
});

test('a server account changes its own password on the server', async () => {
  const change = async (page, current, next, what) => {
    await afterNavigation(page, `account page (${what})`, () => body(page).click('#vz-single-server a:text-is("Account")'));
    assert.equal(await body(page).innerText('h1'), 'Server account');
    assert.match(await body(page).innerText('dl.server-facts'), /Account\s+grace \(user\)/);
    await body(page).fill('input[name=currentPassword]', current);
    await body(page).fill('input[name=vqserver_usr_pass1]', next);
    await body(page).fill('input[name=vqserver_usr_pass2]', `${next}x`);
    await afterNavigation(page, `passwords differ (${what})`, () => body(page).click('button:text-is("Change the password")'));
    assert.equal(await operationMessage(page), 'The two new passwords do not match: nothing was sent.');
    await body(page).fill('input[name=currentPassword]', current);
    await body(page).fill('input[name=vqserver_usr_pass1]', next);
    await body(page).fill('input[name=vqserver_usr_pass2]', next);
    await afterNavigation(page, `password changed (${what})`, () => body(page).click('button:text-is("Change the password")'));
    assert.equal(await operationMessage(page), 'Your password on the server was changed.');
    await afterNavigation(page, `back to the server (${what})`, () => body(page).click('a:text-is("Back to the server")'));
  };
  // A user of the stand-in of its own: the other tests log in as vqadmin.
  await onStandInServer(browser, (page) => change(page, 'grace123', 'grace-new1', 'grace-new1'),
    { account: 'grace', password: 'grace123' });
  // The new password is the one that logs in now; it is changed back.
  await onStandInServer(browser, (page) => change(page, 'grace-new1', 'grace123', 'back'),
    { account: 'grace', password: 'grace-new1' });
});

test('a reload of the server\'s lists says so and goes back to the page the person was on', async () => {
  await onStandInServer(browser, async (page) => {
    const serverPage = (await body(page).innerText('#vz-single-server h2')).trim();
    await afterNavigation(page, 'lists reloaded', () => body(page).click('a:text-is("Reload the lists")'));
    assert.equal((await body(page).innerText('#vz-reload')).replace(/\s+/g, ' ').trim(),
      'Reloading the server\'s lists The users and sessions of the server are loaded again. '
      + 'You go back to your page in 2 seconds, or go back now.');
    // The page goes back by itself.
    await body(page).waitForSelector('#vz-single-server h2', { timeout: 10000 });
    await body(page).waitForLoadState();
    await shot(page, 'back from the reload');
    assert.equal((await body(page).innerText('#vz-single-server h2')).trim(), serverPage);
  });
});

// The fault modes of the stand-in server localhost (standins/Faults.h) for
// the steps: the file is put back as it was afterwards.
async function withServerFaults(faults, steps) {
  const file = `${process.env.VIVEREZID_PRODUCT_ROOT}/var/vq-standin/localhost_22/faults`;
  const before = existsSync(file) ? readFileSync(file, 'utf8') : '';
  writeFileSync(file, before + faults);
  try {
    await steps();
  } finally {
    writeFileSync(file, before);
  }
}

test('a history the server refuses is told with the server\'s words, on the reload and on the session list', async () => {
  await onStandInServer(browser, (page) => withServerFaults('deny history\n', async () => {
    await afterNavigation(page, 'reload refused', () => body(page).click('a:text-is("Reload the lists")'));
    assert.match((await body(page).innerText('#vz-reload')).replace(/\s+/g, ' '), /The lists could not be loaded\./);
    assert.equal(await operationMessage(page), 'The server refused the operation.');
    assert.equal((await body(page).innerText('.server-reply')).trim(), 'ERROR: permission denied.');
    await shot(page, 'a refused reload');
    await body(page).waitForSelector('#vz-single-server h2', { timeout: 10000 });
    await body(page).waitForLoadState();

    await afterNavigation(page, 'session list refused', () => body(page).click('#vz-single-server a:text-is("Sessions")'));
    assert.match(await body(page).innerText('h1'), /^Sessions on localhost$/);
    assert.equal(await operationMessage(page), 'The server refused the operation.');
    assert.equal((await body(page).innerText('.server-reply')).trim(), 'ERROR: permission denied.');
    await shot(page, 'a refused session list');
  }));
});
