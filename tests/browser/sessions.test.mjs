// The session pages in a real browser, on the stand-in server's history (55
// sessions of every status): the session list as a person reaches it from
// the server page, with its icons, paging bar and sort orders; one suspend
// and one message; a session's detail and its log.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { afterNavigation, body, onStandInServer, openBrowser, shot } from './console.mjs';

let browser;

before(async () => { browser = await openBrowser(); });
after(async () => { await browser?.close(); });

const shownText = async (page) => (await body(page).innerText('body')).replace(/\s+/g, ' ');

async function openSessionList(page) {
  await afterNavigation(page, 'session list', () => body(page).click('#vz-single-server a:text-is("Sessions")'));
  assert.match(await body(page).innerText('h1'), /^Sessions on localhost$/);
}

// The rows of the session table as the person sees them; the status icon's
// natural width is 0 when the picture did not load.
const rows = (page) => body(page).$$eval('table.sessions tbody tr', (trs) => trs.map((tr) => {
  const cells = [...tr.cells].map((td) => td.innerText.trim());
  const icon = tr.querySelector('td.status img');
  return {
    id: tr.querySelector('input[type=checkbox]').value, status: cells[1], user: cells[2], started: cells[3],
    node: cells[4], display: cells[5], icon: icon.src.replace(/.*\//, ''), iconWidth: icon.naturalWidth,
    actions: [...tr.querySelectorAll('td.actions :is(a, button)')].map((e) => e.textContent.trim()),
  };
}));

const row = async (page, id) => (await rows(page)).find((r) => r.id === id);

// The session table fits the body frame: every column and every row's
// buttons are in view without scrolling sideways.
async function assertFits(page, what) {
  const [needed, shown] = await body(page).$eval('.table-scroll', (box) => [box.scrollWidth, box.clientWidth]);
  assert.ok(needed <= shown, `${what}: the table needs ${needed} pixels of ${shown}`);
}

// The remote addresses as the person sees them: the column's header and
// its cells, when the column is shown at all.
const addresses = (page) => body(page).$$eval('table.sessions .address',
  (cells) => cells.filter((c) => c.offsetParent !== null).map((c) => c.innerText.trim()));

// What the paging bar shows: the current page, the page links, and the
// natural widths of its button pictures.
const pagingBar = (page) => body(page).$eval('.pagination', (bar) => ({
  current: bar.querySelector('.current')?.textContent.trim(),
  pages: [...bar.querySelectorAll('a.paginationSymbol')].map((a) => a.textContent.trim()),
  buttons: [...bar.querySelectorAll('img[alt]')].map((img) => [img.alt, img.naturalWidth]),
}));

// Clicks a column header: the list comes back sorted by it.
async function sortBy(page, column, what) {
  await afterNavigation(page, what, () => body(page).click(`table.sessions th a.sort:text-is("${column}")`));
}

const statusRank = ['Starting', 'Connecting', 'Reconnecting', 'Reconnected', 'Connected', 'Running', 'Suspending',
  'Suspended', 'Terminating', 'Terminated', 'Finished', 'Exited', 'Failed', 'Error', 'Initial'];
const rank = (status) => (statusRank.includes(status) ? statusRank.indexOf(status) : statusRank.length);
const inOrder = (keys, descending) => keys.every((k, i) => i === 0 || (descending ? keys[i - 1] >= k : keys[i - 1] <= k));

test('the session list opened from the server page shows its sessions, icons, paging bar and sort orders', async () => {
  await onStandInServer(browser, async (page) => {
    await openSessionList(page);
    const first = await rows(page);
    assert.equal(first.length, 10, 'ten sessions a page');
    const icons = { Starting: 'session_started.gif', Connecting: 'session_started.gif',
                    Reconnecting: 'session_started.gif', Reconnected: 'session.gif' };
    for (const r of first) {
      assert.equal(r.icon, icons[r.status], `the icon of ${r.status}`);
      assert.equal(r.iconWidth, 16, `the icon of ${r.id} is loaded`);
      assert.match(r.id, /^[0-9A-F]{32}$/);
      assert.deepEqual(r.actions, ['Terminate'], `${r.status} may only be terminated`);
    }
    assert.ok(inOrder(first.map((r) => rank(r.status))), 'grouped by status, starting sessions first');
    await assertFits(page, 'the session list');

    // The remote addresses on demand.
    assert.deepEqual(await addresses(page), []);
    await afterNavigation(page, 'remote addresses', () => body(page).click('a:text-is("Show remote addresses")'));
    const shownAddresses = await addresses(page);
    assert.equal(shownAddresses[0], 'Remote address');
    assert.equal(shownAddresses.length, 11);
    for (const address of shownAddresses.slice(1)) assert.match(address, /^192\.168\.\d+\.\d+$/);
    await assertFits(page, 'the session list with the remote addresses');
    await afterNavigation(page, 'no remote addresses', () => body(page).click('a:text-is("Hide remote addresses")'));
    assert.deepEqual(await addresses(page), []);

    // 55 sessions: pages 1 to 5 and a jump further; every button picture loads.
    let bar = await pagingBar(page);
    assert.equal(bar.current, '1');
    assert.deepEqual(bar.pages, ['2', '3', '4', '5', '...']);
    assert.deepEqual(bar.buttons.map(([alt]) => alt), ['First', 'Previous', 'Next', 'Last']);
    for (const [alt, width] of bar.buttons) assert.ok(width > 0, `the ${alt} button picture is loaded`);
    await afterNavigation(page, 'last page', () => body(page).click('.pagination img[alt=Last]'));
    bar = await pagingBar(page);
    assert.equal(bar.current, '6');
    const last = await rows(page);
    assert.equal(last.length, 5, 'the last page holds the last five sessions');
    for (const r of last) assert.ok(r.iconWidth > 0, `the icon of ${r.status} is loaded`);
    assert.ok(rank(last[0].status) >= rank(first[9].status), 'the order goes on across pages');
    await afterNavigation(page, 'first page', () => body(page).click('.pagination img[alt=First]'));
    assert.deepEqual((await rows(page)).map((r) => r.id), first.map((r) => r.id));

    // Each column header sorts by its column, and once more the other way;
    // the paging bar keeps the order.
    const cases = [
      { column: 'User', key: (r) => r.user },
      { column: 'Started', key: (r) => r.started },
      { column: 'Display', key: (r) => r.display },
      { column: 'Node', key: (r) => r.node },
      { column: 'Status', key: (r) => rank(r.status) },
    ];
    for (const { column, key } of cases) {
      for (const descending of [false, true]) {
        const what = `by ${column}${descending ? ', descending' : ''}`;
        await sortBy(page, column, `sorted ${what}`);
        const shown = await rows(page);
        assert.equal(shown.length, 10, what);
        assert.ok(inOrder(shown.map(key), descending), `${what}: ${shown.map(key).join(', ')}`);
        await afterNavigation(page, `page 2 ${what}`, () => body(page).click('.pagination a:text-is("2")'));
        const next = await rows(page);
        assert.equal((await pagingBar(page)).current, '2');
        assert.ok(inOrder([key(shown[9]), ...next.map(key)], descending), `${what}, page 2`);
        assert.ok(!next.some((r) => shown.some((s) => s.id === r.id)), `${what}: page 2 holds other sessions`);
        // A header link keeps the page it is on: back to the first.
        await afterNavigation(page, `page 1 ${what}`, () => body(page).click('.pagination a:text-is("1")'));
      }
    }
  });
});

test('a ticked running session is suspended and gets a message; its detail page shows the message in its log', async () => {
  await onStandInServer(browser, async (page) => {
    await openSessionList(page);
    // Newest first: the newest running session is on the first page.
    await sortBy(page, 'Started', 'oldest first');
    await sortBy(page, 'Started', 'newest first');
    const running = (await rows(page)).find((r) => r.status === 'Running');
    assert.ok(running, 'a running session on the first page');
    assert.deepEqual(running.actions, ['Suspend', 'Terminate', 'Message']);

    await body(page).check(`input[name=listSessionId][value="${running.id}"]`);
    await afterNavigation(page, 'suspended',
      () => body(page).click('button:text-is("Suspend the ticked sessions")'));
    assert.equal(await body(page).textContent('#vz-operation-message'), 'The sessions were suspended.');
    // The list stays in the order the person chose, with the row's new status.
    const suspended = await row(page, running.id);
    assert.ok(suspended, 'the suspended session is still in view');
    assert.equal(suspended.status, 'Suspended');
    assert.equal(suspended.icon, 'session_suspended.gif');
    assert.equal(suspended.iconWidth, 16);
    assert.deepEqual(suspended.actions, ['Terminate', 'Message'], 'no second suspend');
    await assertFits(page, 'the list after the suspend');

    // A message to the ticked session: its detail page says it was sent.
    const text = 'The server restarts at 18:00, please save your work.';
    await body(page).check(`input[name=listSessionId][value="${running.id}"]`);
    await body(page).fill('#vz-sessions-form textarea[name=message]', text);
    await afterNavigation(page, 'message sent',
      () => body(page).click('#vz-sessions-form button:text-is("Send")'));
    assert.equal(await body(page).textContent('#vz-session-message-panel'), 'The message was sent.');
    assert.match(await body(page).innerText('h1'), new RegExp(`^Session ${running.id.slice(0, 15)}$`));
    const facts = (await body(page).innerText('dl')).replace(/\s+/g, ' ');
    assert.match(facts, new RegExp(`Session ${running.id} User ${running.user} Status Suspended`));
    assert.match(await shownText(page), /You can terminate the session on VQ server\./);
    await assertFits(page, 'the sessions of the same user');

    // Statistics are for running sessions only; the session log is there
    // and holds the message.
    const views = await body(page).$$eval('ul.log-views a', (links) => links.map((a) => a.textContent));
    assert.deepEqual(views, ['Session log', 'VQ transport details', 'VQ transport options']);
    await afterNavigation(page, 'session log', () => body(page).click('ul.log-views a:text-is("Session log")'));
    assert.equal(await body(page).innerText('h2 >> nth=0'), 'Session log');
    const log = await body(page).innerText('.session-log');
    assert.match(log, new RegExp(`Session log of session ${running.id}`));
    assert.match(log, /Status is Suspended/);
    assert.ok(log.includes(`Message: ${text}`), `the message is in the log:\n${log}`);
    await shot(page, 'session log with the message');

    // A session of the same user, terminated from this page: the page stays
    // on the session it shows.
    const suspending = (await rows(page)).find((r) => r.status === 'Suspending');
    assert.ok(suspending, 'a suspending session among the same user\'s');
    await afterNavigation(page, 'terminated from the detail page',
      () => body(page).click(`tr:has(input[value="${suspending.id}"]) button:text-is("Terminate")`));
    assert.equal(await body(page).textContent('#vz-operation-message'), 'The sessions were terminated.');
    assert.match(await body(page).innerText('h1'), new RegExp(`^Session ${running.id.slice(0, 15)}$`));
    assert.equal((await row(page, suspending.id)).status, 'Terminated');
  });
});

test('a refusal is told in a sentence beside the server\'s own words, and an empty message is not sent', async () => {
  await onStandInServer(browser, async (page) => {
    await openSessionList(page);
    await sortBy(page, 'Started', 'oldest first');
    await sortBy(page, 'Started', 'newest first');
    const shown = await rows(page);
    const finished = shown.find((r) => r.status === 'Finished');
    const running = shown.find((r) => r.status === 'Running');
    assert.ok(finished && running, 'a finished and a running session on the first page');

    // The form asks for the message before it sends anything.
    await body(page).check(`input[name=listSessionId][value="${running.id}"]`);
    await body(page).click('#vz-sessions-form button:text-is("Send")');
    assert.equal(await body(page).$eval('#vz-sessions-form textarea[name=message]', (t) => t.validity.valueMissing), true);
    assert.equal(await body(page).isChecked(`input[name=listSessionId][value="${running.id}"]`), true, 'still on the page');

    // A finished session cannot be suspended: the server says why.
    await body(page).uncheck(`input[name=listSessionId][value="${running.id}"]`);
    await body(page).check(`input[name=listSessionId][value="${finished.id}"]`);
    await afterNavigation(page, 'suspend refused',
      () => body(page).click('button:text-is("Suspend the ticked sessions")'));
    assert.equal(await body(page).textContent('#vz-operation-message'),
      `The server refused the operation for these sessions: ${finished.id}.`);
    assert.match(await body(page).innerText('.server-reply'), new RegExp(`session '${finished.id}' is not running`));
    assert.equal((await row(page, finished.id)).status, 'Finished');

    // A message to a session that cannot receive one: the refusal stands in
    // the session's panel, with the server's words under it.
    const starting = (await rows(page)).find((r) => r.status === 'Starting');
    await body(page).check(`input[name=listSessionId][value="${starting.id}"]`);
    await body(page).fill('#vz-sessions-form textarea[name=message]', 'Hello');
    await afterNavigation(page, 'message refused', () => body(page).click('#vz-sessions-form button:text-is("Send")'));
    assert.equal(await body(page).textContent('#vz-session-message-panel'), 'The server refused the operation.');
    const reply = await body(page).$eval('#vz-session-message-panel + .server-reply', (e) => e.innerText);
    assert.match(reply, new RegExp(`session '${starting.id}' cannot receive messages`));
  });
});
