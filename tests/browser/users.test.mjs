// The user and node pages in a real browser, on the stand-in server's 14
// users and 3 nodes: the user list as a person reaches it from the server
// page and from the menu, with its icons, paging bar and sort orders; a
// user's page with the account, the profile rules, the sessions in both
// views and the password tab; one user added and deleted through the
// forms; the node list with a stop and a start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { afterNavigation, body, frame, onStandInServer, openBrowser, shot } from './console.mjs';

let browser;

before(async () => { browser = await openBrowser(); });
after(async () => { await browser?.close(); });

const shownText = async (page) => (await body(page).innerText('body')).replace(/\s+/g, ' ').trim();
const message = async (page) => (await body(page).innerText('#vz-operation-message')).trim();

async function usersFromServerPage(page) {
  await afterNavigation(page, 'user list', () => body(page).click('#vz-single-server a:text-is("Users")'));
  assert.equal(await body(page).innerText('h1'), 'Users of localhost');
}

async function usersFromMenu(page, what = 'user list from the menu') {
  await afterNavigation(page, what, () => frame(page, 'menu').click('a.server-page:text-is("Users")'));
  assert.equal(await body(page).innerText('h1'), 'Users of localhost');
}

// The rows of the user table as the person sees them; an icon's natural
// width is 0 when the picture did not load.
const userRows = (page) => body(page).$$eval('table.users tbody tr', (trs) => trs.map((tr) => {
  const cells = [...tr.cells].map((td) => td.innerText.trim());
  const icon = tr.querySelector('td.user img');
  return {
    name: cells[0], uid: cells[1], gid: cells[2], home: cells[3], access: cells[4],
    icon: icon.src.replace(/.*\//, ''), iconWidth: icon.naturalWidth,
    actions: [...tr.querySelectorAll('td.actions :is(a, button)')].map((e) => e.innerText.trim()),
  };
}));
const names = async (page) => (await userRows(page)).map((r) => r.name);
const userRow = async (page, name) => (await userRows(page)).find((r) => r.name === name);

// What the paging bar shows: the current page, the page links, and the
// natural widths of its button pictures.
const pagingBar = (page) => body(page).$eval('.pagination', (bar) => ({
  current: bar.querySelector('.current')?.textContent.trim(),
  pages: [...bar.querySelectorAll('a.paginationSymbol')].map((a) => a.textContent.trim()),
  buttons: [...bar.querySelectorAll('img[alt]')].map((img) => [img.alt, img.naturalWidth]),
}));

const toPage = (page, number, what) =>
  afterNavigation(page, what, () => body(page).click(`.pagination a:text-is("${number}")`));

// JavaScript compares the code units of these ASCII texts, as the server's
// sort compares bytes.
const inOrder = (keys, descending) => keys.every((k, i) => i === 0 || (descending ? keys[i - 1] >= k : keys[i - 1] <= k));

const everyUser = ['alice', 'bob', 'carol', 'dave', 'erin', 'frank', 'grace', 'heidi', 'ivan', 'judy',
  'mallory', 'oscar', 'peggy', 'vqadmin'];

test('the user list shows its users with their icons, a paging bar and sort orders, and keeps its place after a change', async () => {
  await onStandInServer(browser, async (page) => {
    await usersFromServerPage(page);
    const first = await userRows(page);
    assert.deepEqual(first.map((r) => r.name), everyUser.slice(0, 10), 'ten users a page, by name');
    for (const r of first) {
      assert.equal(r.icon, ['bob', 'erin'].includes(r.name) ? 'user_disabled.gif' : 'user.gif', `the icon of ${r.name}`);
      assert.equal(r.iconWidth, 16, `the icon of ${r.name} is loaded`);
    }
    const byName = Object.fromEntries(first.map((r) => [r.name, r]));
    assert.deepEqual(byName.alice, { ...byName.alice, uid: '1001', gid: '100', home: '/home/alice', access: 'enabled',
                                     actions: ['Disable', 'Delete'] });
    assert.deepEqual(byName.bob, { ...byName.bob, access: 'disabled', actions: ['Enable', 'Delete'] });
    // No system account: the server says "na".
    assert.deepEqual([byName.carol.uid, byName.carol.gid, byName.carol.home], ['N/A', 'N/A', 'N/A']);
    // Neither enabled nor disabled: nothing to switch.
    assert.deepEqual([byName.dave.access, byName.dave.actions], ['-', ['Delete']]);

    let bar = await pagingBar(page);
    assert.equal(bar.current, '1');
    assert.deepEqual(bar.pages, ['2']);
    assert.deepEqual(bar.buttons.map(([alt]) => alt), ['First', 'Previous', 'Next', 'Last']);
    for (const [alt, width] of bar.buttons) assert.ok(width > 0, `the ${alt} button picture is loaded`);
    await afterNavigation(page, 'user list, next page', () => body(page).click('.pagination img[alt=Next]'));
    assert.equal((await pagingBar(page)).current, '2');
    assert.deepEqual(await names(page), everyUser.slice(10));

    // Each sortable header sorts by its column, and once more the other
    // way (the list comes sorted by name: its header turns the order); the
    // header shows the order, and the two pages hold every user once, in
    // that order.
    const cases = [
      { column: 'User', key: (r) => r.name, directions: [true, false] },
      { column: 'User ID', key: (r) => r.uid, directions: [false, true] },
      { column: 'Home directory', key: (r) => r.home, directions: [false, true] },
    ];
    for (const { column, key, directions } of cases) {
      for (const descending of directions) {
        const what = `by ${column}${descending ? ', descending' : ''}`;
        const header = `table.users th a.sort:text-is("${column}")`;
        await afterNavigation(page, `users ${what}`, () => body(page).click(header));
        assert.equal(await body(page).$eval(header, (a) => getComputedStyle(a, '::after').content),
          descending ? '" ▴"' : '" ▾"', `${what}: the header's arrow`);
        await toPage(page, 1, `users ${what}, page 1`);
        const shown = await userRows(page);
        await toPage(page, 2, `users ${what}, page 2`);
        const all = [...shown, ...await userRows(page)];
        assert.equal((await pagingBar(page)).current, '2', what);
        assert.deepEqual(all.map((r) => r.name).sort(), everyUser, `${what}: every user once`);
        assert.ok(inOrder(all.map(key), descending), `${what}: ${all.map(key).join(', ')}`);
      }
    }

    // A change on page 2 of the list sorted by name, descending, comes back
    // to that page in that order.
    await usersFromMenu(page);
    assert.deepEqual(await names(page), everyUser.slice(0, 10), 'the menu opens the list by name');
    await afterNavigation(page, 'users by name, descending', () => body(page).click('table.users th a.sort:text-is("User")'));
    await toPage(page, 2, 'users by name, descending, page 2');
    const place = await names(page);
    assert.deepEqual(place, ['dave', 'carol', 'bob', 'alice']);
    await afterNavigation(page, 'carol disabled', () => body(page).click('tr:has(a:text-is("carol")) button:text-is("Disable")'));
    assert.equal(await message(page), 'User carol was disabled.');
    assert.equal((await pagingBar(page)).current, '2');
    assert.deepEqual(await names(page), place);
    const carol = await userRow(page, 'carol');
    assert.deepEqual([carol.access, carol.icon, carol.iconWidth, carol.actions],
      ['disabled', 'user_disabled.gif', 16, ['Enable', 'Delete']]);
    await afterNavigation(page, 'carol enabled', () => body(page).click('tr:has(a:text-is("carol")) button:text-is("Enable")'));
    assert.equal(await message(page), 'User carol was enabled.');
    assert.deepEqual(await names(page), place);
    assert.equal((await userRow(page, 'carol')).access, 'enabled');
  });
});

// The session table of the user page as the person sees it.
const sessionRows = (page) => body(page).$$eval('table.sessions tbody tr', (trs) => trs.map((tr) => {
  const icon = tr.querySelector('td.status img');
  const text = document.createRange();
  text.selectNodeContents(tr.querySelector('td.status'));
  text.setStartAfter(icon);
  const [iconBox, textBox] = [icon.getBoundingClientRect(), text.getBoundingClientRect()];
  const actions = [...tr.querySelectorAll('td.actions :is(a, button)')];
  return {
    id: tr.querySelector('input[type=checkbox]').value,
    status: tr.cells[1].innerText.trim(), user: tr.cells[2].innerText.trim(), iconWidth: icon.naturalWidth,
    // The icon stands on the line of its status, the actions on one line.
    statusOnOneLine: iconBox.right <= textBox.left && iconBox.top < textBox.bottom && textBox.top < iconBox.bottom,
    actionsOnOneLine: Math.max(...actions.map((e) => e.getBoundingClientRect().top))
      < Math.min(...actions.map((e) => e.getBoundingClientRect().bottom)),
    actions: actions.map((e) => e.innerText.trim()),
  };
}));

// The session table fits the body frame, and the column of the check boxes
// shows no header text.
async function assertSessionTableReads(page, what) {
  const [needed, shown] = await body(page).$eval('.table-scroll', (box) => [box.scrollWidth, box.clientWidth]);
  assert.ok(needed <= shown, `${what}: the table needs ${needed} pixels of ${shown}`);
  const [tickWidth, headers] = await body(page).$eval('table.sessions thead', (head) => [
    head.querySelector('.sr-only').getBoundingClientRect().width,
    [...head.querySelectorAll('th:not(:has(.sr-only))')].filter((th) => th.offsetParent !== null)
      .map((th) => th.innerText.replace(/\s+/g, ' ').trim())]);
  assert.ok(tickWidth <= 1, `${what}: the header of the check boxes is for screen readers only`);
  assert.deepEqual(headers, ['Status', 'User', 'Started', 'Node', 'Display', 'Session', ''], what);
  for (const r of await sessionRows(page)) {
    assert.equal(r.iconWidth, 16, `${what}: the icon of ${r.id} is loaded`);
    assert.ok(r.statusOnOneLine, `${what}: ${r.status} of ${r.id} on one line`);
    assert.ok(r.actionsOnOneLine, `${what}: the actions of ${r.id} on one line`);
  }
}

const sessionView = async (page) => (await body(page).innerText('#vz-user-page h2:text-is("Sessions") + div > p')).trim();

// The profile rules as the person reads them: a line per kind of rule.
const profileRules = (page) => body(page).$eval('#vz-profile-rules', (grid) => {
  const cells = [...grid.children].map((c) => c.innerText.trim());
  const lines = [];
  for (let i = 0; i < cells.length; i += 3) lines.push(cells.slice(i, i + 3));
  return lines;
});

// Opens the page of a user of the list shown.
async function openUser(page, name) {
  await afterNavigation(page, `the page of ${name}`, () => body(page).click(`table.users a:text-is("${name}")`));
  assert.equal(await body(page).innerText('h1'), `User ${name} on localhost`);
}

test('a user\'s page shows the account, the profile rules, the sessions in both views and the password tab', async () => {
  await onStandInServer(browser, async (page) => {
    await usersFromServerPage(page);
    await openUser(page, 'alice');
    const facts = (await body(page).innerText('dl.server-facts')).replace(/\s+/g, ' ').trim();
    assert.equal(facts, 'User ID 1001 Group ID 100 Home directory /home/alice Shell /bin/bash Expires None '
      + 'Logs in with VQ password Access enabled');
    assert.deepEqual(await profileRules(page), [
      ['', 'Allowed', 'Denied'],
      ['Nodes', 'node1.example:4000', 'node2.example:4000'],
      ['Session types', 'unix-kde', 'windows'],
      ['Services', '-', 'printers'],
      ['Features', 'server-clipboard', 'client-clipboard, bandwidth/256k'],
      ['Start-up script', '/usr/local/bin/alice-startup.sh', ''],
    ]);

    // The running sessions first.
    assert.equal(await sessionView(page), 'The running sessions of alice. Show the history too · All sessions of the server');
    const running = await sessionRows(page);
    assert.ok(running.length > 0, 'alice has running sessions');
    for (const r of running) assert.deepEqual([r.user, r.status], ['alice', 'Running'], r.id);
    await assertSessionTableReads(page, 'the running sessions');

    // The history: 34 sessions of alice, on four pages.
    await afterNavigation(page, 'alice with the history', () => body(page).click('role=link[name="Show the history too"s]'));
    assert.equal(await sessionView(page),
      'Every session of alice in the server\'s history. Show the running sessions only · All sessions of the server');
    const history = await sessionRows(page);
    assert.equal(history.length, 10);
    assert.ok(history.every((r) => r.user === 'alice'));
    assert.ok(new Set(history.map((r) => r.status)).size > 1, 'sessions of every status');
    await assertSessionTableReads(page, 'the history');
    let bar = await pagingBar(page);
    assert.deepEqual([bar.current, bar.pages], ['1', ['2', '3', '4']]);
    await afterNavigation(page, 'alice, last page of the history', () => body(page).click('.pagination img[alt=Last]'));
    assert.equal((await pagingBar(page)).current, '4');
    assert.equal((await sessionRows(page)).length, 4);
    await toPage(page, 1, 'alice, first page of the history');

    // A session ended from page 2 of the history, sorted by session, comes
    // back to that page in that order, in the history's view.
    await afterNavigation(page, 'alice\'s history by session',
      () => body(page).click('table.sessions th a.sort:text-is("Session")'));
    await toPage(page, 2, 'alice\'s history by session, page 2');
    const place = await sessionRows(page);
    const ending = place.find((r) => r.actions.includes('Terminate') && !r.status.startsWith('Terminat'));
    assert.ok(ending, 'a session to terminate on the page');
    await afterNavigation(page, 'a session of alice terminated',
      () => body(page).click(`tr:has(input[value="${ending.id}"]) button:text-is("Terminate")`));
    assert.equal(await message(page), 'The sessions were terminated.');
    assert.match(await sessionView(page), /^Every session of alice in the server's history\./);
    assert.equal((await pagingBar(page)).current, '2');
    const after = await sessionRows(page);
    assert.deepEqual(after.map((r) => r.id), place.map((r) => r.id));
    assert.equal(after.find((r) => r.id === ending.id).status, 'Terminated');

    await afterNavigation(page, 'alice, running sessions again', () => body(page).click('role=link[name="Show the running sessions only"s]'));
    assert.match(await sessionView(page), /^The running sessions of alice\./);

    // The password tab: a mismatch is told beside the form, then the change;
    // the page comes back with the tab in view.
    const passwordMessageInView = () => body(page).$eval('#vz-password-message', (m) => {
      const box = m.getBoundingClientRect();
      return box.top >= 0 && box.bottom <= window.innerHeight;
    });
    const changePassword = async (what) => {
      await Promise.all([body(page).waitForNavigation(), body(page).click('button:text-is("Change the password")')]);
      await body(page).waitForLoadState();
      assert.ok(await passwordMessageInView(), `${what}: the message is in view`);
      await shot(page, what);
    };
    await afterNavigation(page, 'password tab of alice', () => body(page).click('a:text-is("Change the password")'));
    const labels = await body(page).$$eval('#vz-user-page form:has(input[name=newpassword]) label',
      (all) => all.map((l) => l.innerText.trim()));
    assert.deepEqual(labels, ['New password', 'New password again', 'Change the system password too'],
      'an administrator is not asked for the current password');
    await body(page).fill('input[name=newpassword]', 'alice-new1');
    await body(page).fill('input[name=newpassword2]', 'alice-new2');
    await changePassword('passwords differ');
    assert.equal(await body(page).innerText('#vz-password-message'), 'The password of alice was not changed.');
    assert.equal(await body(page).innerText('#vz-password-reason'), 'The two new passwords do not match.');
    await body(page).fill('input[name=newpassword]', 'alice-new1');
    await body(page).fill('input[name=newpassword2]', 'alice-new1');
    await changePassword('password changed');
    assert.equal(await body(page).innerText('#vz-password-message'), 'The password of alice was changed.');
    // Beside it the server's answer, without the questions it asked.
    const answer = await body(page).innerText('#vz-password-reason');
    assert.match(answer, /Password of user 'alice' changed/);
    assert.doesNotMatch(answer, /Retype/);
    assert.equal(await body(page).innerText('h1'), 'User alice on localhost');

    // A disabled user: the server keeps the password, so no form is offered.
    await afterNavigation(page, 'all users', () => body(page).click('a:text-is("All users")'));
    await openUser(page, 'bob');
    assert.match(await body(page).innerText('dl.server-facts'), /Access\s+disabled/);
    await afterNavigation(page, 'password tab of bob', () => body(page).click('a:text-is("Change the password")'));
    assert.equal(await body(page).innerText('#vz-password-disabled'),
      'The password of a disabled user cannot be changed: enable the user first.');
    assert.equal(await body(page).isVisible('input[name=newpassword]'), false);
    // He has no rules: everything the server offers is allowed.
    assert.deepEqual((await profileRules(page))[1],
      ['Nodes', 'node1.example:4000, node2.example:4000, node3.example:22', '-']);
    const [needed, shown] = await body(page).$eval('#vz-user-page', (p) => [p.scrollWidth, p.clientWidth]);
    assert.ok(needed <= shown, `the user page needs ${needed} pixels of ${shown}`);

    // A user without sessions is told so in either view.
    await afterNavigation(page, 'all users again', () => body(page).click('a:text-is("All users")'));
    await openUser(page, 'dave');
    assert.equal(await body(page).innerText('#vz-no-sessions'), 'No running sessions.');
    await afterNavigation(page, 'dave with the history', () => body(page).click('role=link[name="Show the history too"s]'));
    assert.equal(await body(page).innerText('#vz-no-sessions'), 'No sessions.');
  });
});

test('a user added through the form is in the list, and is gone once deleted with the confirmation', async () => {
  await onStandInServer(browser, async (page) => {
    await usersFromMenu(page);
    await afterNavigation(page, 'add form', () => body(page).click('a:text-is("Add a user")'));
    assert.equal(await body(page).innerText('h1'), 'Add a user to localhost');

    // Two passwords that differ are told before anything is sent: the
    // name typed stays.
    await body(page).fill('input[name=userName]', 'walter');
    await body(page).fill('input[name=pass1]', 'walter-1');
    await body(page).fill('input[name=pass2]', 'walter-2');
    await body(page).click('#vz-user-add button:text-is("Add")');
    assert.equal(await body(page).$eval('input[name=pass2]', (input) => input.validationMessage),
      'The two passwords do not match.');
    assert.equal(await body(page).inputValue('input[name=userName]'), 'walter');
    await shot(page, 'passwords of the new user differ');

    await body(page).fill('input[name=pass2]', 'walter-1');
    await afterNavigation(page, 'user added', () => body(page).click('#vz-user-add button:text-is("Add")'));
    assert.equal(await message(page), 'User walter was added.');
    assert.match(await body(page).innerText('.server-reply'), /User 'walter' added/);
    // By name the new user is last, on page 2.
    await toPage(page, 2, 'the new user on page 2');
    assert.deepEqual(await names(page), [...everyUser.slice(10), 'walter']);
    const walter = await userRow(page, 'walter');
    assert.deepEqual([walter.icon, walter.iconWidth, walter.access], ['user.gif', 16, 'enabled']);

    // The account the console is logged in with cannot be deleted.
    await afterNavigation(page, 'delete yourself', () => body(page).click('tr:has(a:text-is("vqadmin")) a:text-is("Delete")'));
    assert.equal(await message(page), 'You cannot delete the account you are logged in to the server with.');
    assert.equal((await pagingBar(page)).current, '2', 'the refusal comes back to the page the person was on');
    assert.deepEqual(await names(page), [...everyUser.slice(10), 'walter']);

    await afterNavigation(page, 'delete form', () => body(page).click('tr:has(a:text-is("walter")) a:text-is("Delete")'));
    assert.equal(await body(page).innerText('h1'), 'Delete user walter');
    assert.match(await shownText(page), /Delete walter\?/);
    assert.equal(await body(page).isChecked('input[name=deleteUserOption][value=fromVQ]'), true);
    await afterNavigation(page, 'user deleted', () => body(page).click('#vz-user-delete button:text-is("Delete")'));
    assert.equal(await message(page), 'User walter was deleted.');
    const bar = await pagingBar(page);
    assert.deepEqual(bar.pages.concat(bar.current).sort(), ['1', '2'], 'still two pages');
    await toPage(page, 2, 'page 2 after the delete');
    assert.deepEqual(await names(page), everyUser.slice(10), 'walter is gone');
  });
});

// The rows of the node table as the person sees them.
const nodeRows = (page) => body(page).$$eval('table.nodes tbody tr', (trs) => trs.map((tr) => {
  const cells = [...tr.cells].map((td) => td.innerText.trim());
  return { node: cells[0], connection: cells[1], status: cells[2],
           actions: [...tr.querySelectorAll('td.actions :is(a, button)')].map((e) => e.innerText.trim()) };
}));

test('the node list tells each node\'s state, and a stop and a start come back to it in its order', async () => {
  await onStandInServer(browser, async (page) => {
    await afterNavigation(page, 'node list', () => frame(page, 'menu').click('a.server-page:text-is("Nodes")'));
    assert.equal(await body(page).innerText('h1'), 'Nodes of localhost');
    assert.deepEqual(await nodeRows(page), [
      { node: 'node1.example:4000', connection: 'vq', status: 'running', actions: ['Stop', 'Delete'] },
      { node: 'node2.example:4000', connection: 'vq', status: 'stopped', actions: ['Start', 'Delete'] },
      { node: 'node3.example:22', connection: 'ssh', status: 'running', actions: ['Stop', 'Delete'] },
    ]);

    // Sorted by status, descending: the stopped node first.
    await afterNavigation(page, 'nodes by status', () => body(page).click('table.nodes th a.sort:text-is("Status")'));
    await afterNavigation(page, 'nodes by status, descending', () => body(page).click('table.nodes th a.sort:text-is("Status")'));
    const order = (await nodeRows(page)).map((r) => r.status);
    assert.deepEqual(order, ['stopped', 'running', 'running']);

    await afterNavigation(page, 'node stopped',
      () => body(page).click('tr:has(td:text-is("node3.example:22")) >> role=button[name="Stop"s]'));
    assert.equal(await message(page), 'Node node3.example:22 was stopped.');
    let rows = await nodeRows(page);
    assert.deepEqual(rows.map((r) => r.status), ['stopped', 'stopped', 'running'], 'still by status, descending');
    assert.deepEqual(rows.find((r) => r.node === 'node3.example:22').actions, ['Start', 'Delete']);

    await afterNavigation(page, 'node started',
      () => body(page).click('tr:has(td:text-is("node3.example:22")) >> role=button[name="Start"s]'));
    assert.equal(await message(page), 'Node node3.example:22 was started.');
    rows = await nodeRows(page);
    assert.deepEqual(rows.map((r) => r.status), order);
    assert.deepEqual(rows.find((r) => r.node === 'node3.example:22').actions, ['Stop', 'Delete']);
    await shot(page, 'node list at the end');
  });
});
