// The editors of the stand-in server in a real browser: the configuration
// editor (boxes by group, a widget of its style for every key with the
// value in force chosen, a save of one box, an unchanged save and a restore
// of a default), the node configuration page, and a user's profile rules
// editor reached from the user page (one rule moved and saved, an unchanged
// save, and the rule shown on the user page afterwards).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { afterNavigation, body, frame, onStandInServer, openBrowser, shot } from './console.mjs';

let browser;

before(async () => { browser = await openBrowser(); });
after(async () => { await browser?.close(); });

// The boxes of the configuration editor as the person sees them: the
// heading, the message shown in the box, and per key the value its widget
// offers as chosen (the chosen option or options, the checked radio's label,
// the text of an input, or the text of a read-only value).
const configBoxes = (page) => body(page).$$eval('#vz-configuration form.config-box', (forms) => forms.map((form) => {
  const message = form.querySelector('p.message');
  const keys = {};
  for (const row of form.querySelectorAll('tbody tr')) {
    const cell = row.cells[2];
    const select = cell.querySelector('select');
    const radios = [...cell.querySelectorAll('input[type=radio]')];
    const input = cell.querySelector('input');
    let value;
    if (select) {
      const chosen = [...select.selectedOptions].map((o) => o.textContent.trim());
      value = select.multiple ? chosen : chosen[0];
    } else if (radios.length) {
      value = radios.filter((r) => r.checked).map((r) => r.parentElement.textContent.trim()).join();
    } else if (input) {
      value = input.value;
    } else {
      value = { readOnly: cell.innerText.trim() };
    }
    keys[row.cells[1].innerText.trim()] = value;
  }
  return { group: form.querySelector('h2').innerText.trim(), message: message.hidden ? '' : message.innerText.trim(), keys };
}));
const box = async (page, group) => (await configBoxes(page)).find((b) => b.group === group);

// Whether the element the selector finds is wholly in the body frame's view.
const inView = (page, selector) => body(page).$eval(selector, (e) => {
  const r = e.getBoundingClientRect();
  return r.top >= 0 && r.bottom <= window.innerHeight;
});

// Sends a box with one of its buttons; the page comes back with that box
// and its message in view (checked before the screenshot, which scrolls).
async function sendBox(page, group, what, button = `Save ${group}`) {
  const form = `#vz-configuration form:has(h2:text-is("${group}"))`;
  await Promise.all([body(page).waitForNavigation(), body(page).click(`${form} button:text-is("${button}")`)]);
  await body(page).waitForLoadState();
  assert.ok(await inView(page, `${form} h2`) && await inView(page, `${form} p.message`),
    `${what}: the page comes back to the box`);
  await shot(page, what);
  assert.equal(await body(page).innerText('h1'), 'Configuration of localhost', what);
}

test('the configuration editor shows each key with its widget and saves only what changed', async () => {
  await onStandInServer(browser, async (page) => {
    await afterNavigation(page, 'configuration editor',
      () => body(page).click('#vz-single-server a:text-is("Configuration")'));
    assert.equal(await body(page).innerText('h1'), 'Configuration of localhost');
    let boxes = await configBoxes(page);
    assert.deepEqual(boxes.map((b) => b.group), ['General', 'Session', 'Custom scripts', 'Guest', 'Agent', 'Command']);
    assert.deepEqual(boxes.map((b) => b.message), ['', '', '', '', '', ''], 'no message before a save');
    const general = boxes[0].keys;
    assert.deepEqual(general, {
      EnableUserDB: 'true', EnablePasswordDB: 'true', EnableUserProfile: 'true', EnableLoadBalancing: 'true',
      EnableStatistics: 'true', ServerVersion: { readOnly: '3.5.0-4' }, LogLevel: 'info', Administrators: ['vqadmin'],
      SSHDPort: '22', AdminEmail: '', HostKeyFingerprint: { readOnly: '' },
    });
    assert.deepEqual(await body(page).$$eval('select[name=LogLevel] option', (os) => os.map((o) => o.value)),
      ['error', 'warning', 'info', 'debug']);
    // Every user of the server is offered, not only the first ten, after
    // "(nobody)" and "all".
    const administrators = await body(page).$$eval('select[name=listAdministrators] option',
      (os) => os.map((o) => o.textContent.trim()));
    assert.equal(administrators.length, 16);
    assert.deepEqual(administrators.slice(0, 2), ['(nobody)', 'all']);
    assert.deepEqual(boxes[1].keys, { SessionLimit: '20', UserSessionLimit: '3', SessionIdleTimeout: '3600',
      DefaultDesktop: 'kde', DisplayBase: '1000', EnableSessionShadowing: 'yes' });
    assert.deepEqual(boxes[3].keys, { EnableGuestUser: 'disabled', GuestUserGroup: 'guests', GuestUserLimit: '10' });
    assert.deepEqual(boxes[4].keys, { AgentLogin: 'vqadmin', AgentInterval: '60' });
    const icons = await body(page).$$eval('#vz-configuration tbody img', (all) => all.map((i) => i.naturalWidth));
    assert.ok(icons.length === 26 && icons.every((w) => w === 16), `the key icons are loaded: ${icons}`);

    // One key of the Session box changed: the box says so, in view, and
    // shows the new value; the server was sent that key only.
    await body(page).fill('input[name=UserSessionLimit]', '5');
    await sendBox(page, 'Session', 'Session box saved');
    let session = await box(page, 'Session');
    assert.equal(session.message, 'The changes were saved.');
    assert.equal(session.keys.UserSessionLimit, '5');
    assert.equal((await body(page).innerText('.server-reply')).trim(), 'Key UserSessionLimit set to \'5\'.');
    assert.deepEqual((await configBoxes(page)).filter((b) => b.message).map((b) => b.group), ['Session']);

    // A list chosen in the General box: its other keys (the administrators'
    // list among them) are left alone.
    await body(page).selectOption('select[name=LogLevel]', 'debug');
    await sendBox(page, 'General', 'General box saved');
    assert.equal((await box(page, 'General')).message, 'The changes were saved.');
    assert.equal((await body(page).innerText('.server-reply')).trim(), 'Key LogLevel set to \'debug\'.');
    boxes = await configBoxes(page);
    assert.deepEqual(boxes[0].keys, { ...general, LogLevel: 'debug' });

    // Saved as it is, the box changes nothing and says so.
    await sendBox(page, 'Session', 'Session box saved unchanged');
    session = await box(page, 'Session');
    assert.equal(session.message, 'Nothing was saved: every value is the one in force.');
    assert.equal(await body(page).$('.server-reply'), null, 'nothing was sent');
    assert.equal(session.keys.UserSessionLimit, '5');

    // The key ticked for a restore takes its default, 0.
    await body(page).check('input[data-restore][value=UserSessionLimit]');
    await sendBox(page, 'Session', 'UserSessionLimit restored', 'Restore the ticked keys to their defaults');
    session = await box(page, 'Session');
    assert.equal(session.message, 'The changes were saved.');
    assert.deepEqual(session.keys, { ...boxes[1].keys, UserSessionLimit: '0' });
    await body(page).selectOption('select[name=LogLevel]', 'info');
    await sendBox(page, 'General', 'LogLevel back to info');
    assert.equal((await box(page, 'General')).keys.LogLevel, 'info');

    // "(nobody)" chosen alone empties the administrators' list, and shows
    // chosen; the list is then given its administrator back.
    await body(page).selectOption('select[name=listAdministrators]', '');
    await sendBox(page, 'General', 'Administrators emptied');
    assert.equal((await box(page, 'General')).message, 'The changes were saved.');
    assert.deepEqual((await box(page, 'General')).keys.Administrators, ['(nobody)']);
    await body(page).selectOption('select[name=listAdministrators]', 'vqadmin');
    await sendBox(page, 'General', 'Administrators back');
    assert.deepEqual((await box(page, 'General')).keys.Administrators, ['vqadmin']);
  });
});

test('the node configuration page shows the nodes\' keys by group', async () => {
  await onStandInServer(browser, async (page) => {
    await afterNavigation(page, 'node configuration',
      () => body(page).click('#vz-single-server a:text-is("Node configuration")'));
    assert.equal(await body(page).innerText('h1'), 'Configuration of the nodes of localhost');
    const groups = await body(page).$$eval('#vz-node-configuration .config-box', (all) => all.map((b) => [
      b.querySelector('h2').innerText.trim(),
      [...b.querySelectorAll('tbody tr')].map((tr) => [...tr.cells].slice(1).map((td) => td.innerText.trim())),
    ]));
    assert.deepEqual(groups, [
      ['General', [['NodeLogLevel', 'warning', 'Detail of the node logs'],
                   ['NodeGuestAccess', 'disable', 'Guest: Guest accounts on the nodes']]],
      ['Command', [['CommandXauth', '/usr/bin/xauth', 'The xauth program on the nodes']]],
      ['Agent', [['NodeAgentInterval', '60', 'Seconds between two reports of the node agents']]],
      ['Session', [['NodeSessionLimit', '20', 'Most sessions a node runs at once'],
                   ['NodeDisplayBase', '2000', 'First display number of the sessions on a node']]],
      ['Custom scripts', [['NodeUserScriptBeforeSessionStart', '', 'Run on the node before a session starts']]],
    ]);
    assert.equal(await body(page).$$eval('#vz-node-configuration input, #vz-node-configuration button', (all) => all.length), 0,
      'nothing to change on this page');
    // From here to the server's editor and back, as the links say.
    await afterNavigation(page, 'server configuration from the node page',
      () => body(page).click('a:text-is("Configuration of the server")'));
    assert.equal(await body(page).innerText('h1'), 'Configuration of localhost');
    await afterNavigation(page, 'node configuration again', () => body(page).click('a:text-is("Configuration of the nodes")'));
    assert.equal(await body(page).innerText('h1'), 'Configuration of the nodes of localhost');
  });
});

// The profile rules editor as the person sees it: the names of each side
// of the session types, services and nodes, the script, the chosen
// clipboard direction and bandwidth.
const profileEditor = (page) => body(page).$eval('#vz-profile-form', (form) => {
  const sides = (id) => [...form.querySelectorAll(`#${id} .rule-lists > div`)]
    .map((side) => [...side.querySelectorAll('li')].map((li) => li.innerText.trim()));
  return {
    sessions: sides('vz-rules-sessions'), services: sides('vz-rules-services'), nodes: sides('vz-rules-nodes'),
    features: sides('vz-rules-features'),
    script: form.elements.scriptToModify.value,
    clipboard: form.querySelector('input[name=featuresToModify]:checked')?.parentElement.innerText.trim(),
    bandwidth: form.elements.bandwidthModifiedValue.value,
  };
});
const operationMessage = async (page) => (await body(page).innerText('#vz-operation-message')).trim();

// The profile rules on the user page: a line per kind of rule.
const userPageRules = (page) => body(page).$eval('#vz-profile-rules', (grid) => {
  const cells = [...grid.children].map((c) => c.innerText.trim());
  const lines = {};
  for (let i = 3; i < cells.length; i += 3) lines[cells[i]] = cells.slice(i + 1, i + 3);
  return lines;
});

async function alicesEditor(page, what) {
  await afterNavigation(page, `${what}: user list`, () => frame(page, 'menu').click('a.server-page:text-is("Users")'));
  await afterNavigation(page, `${what}: alice`, () => body(page).click('table.users a:text-is("alice")'));
  await afterNavigation(page, what, () => body(page).click('a:text-is("Change the profile rules")'));
  assert.equal(await body(page).innerText('h1'), 'Profile rules of user alice on localhost');
}

test('a user\'s profile rules editor moves a rule, saves it, and the user page shows it', async () => {
  await onStandInServer(browser, async (page) => {
    await alicesEditor(page, 'profile rules of alice');
    const before = await profileEditor(page);
    assert.deepEqual(before, {
      sessions: [['unix-kde'], ['windows']], services: [[], ['printers']],
      nodes: [['node1.example:4000'], ['node2.example:4000']],
      features: [['server-clipboard'], ['client-clipboard', 'bandwidth/256k']],
      script: '/usr/local/bin/alice-startup.sh', clipboard: 'From the server to the client only', bandwidth: '256k',
    });

    // Windows sessions allowed: the message, and the rule on its new side.
    await body(page).check('#vz-rules-sessions input[value=windows]');
    await afterNavigation(page, 'windows allowed for alice', () => body(page).click('button:text-is("Save the session types")'));
    assert.equal(await operationMessage(page), 'Profile for user alice has been updated.');
    assert.equal(await body(page).innerText('h1'), 'Profile rules of user alice on localhost');
    const after = await profileEditor(page);
    assert.deepEqual(after, { ...before, sessions: [['unix-kde', 'windows'], []] });

    // Nothing ticked, nothing changed: nothing is sent.
    await afterNavigation(page, 'services saved unchanged', () => body(page).click('button:text-is("Save the services")'));
    assert.equal(await operationMessage(page), 'Nothing was changed: the rules are the ones in force.');
    assert.equal(await body(page).$('.server-reply'), null);
    assert.deepEqual(await profileEditor(page), after);

    // Back on the user page, the rule reads as saved.
    await afterNavigation(page, 'alice after the change', () => body(page).click('a:text-is("Back to user alice")'));
    assert.equal(await body(page).innerText('h1'), 'User alice on localhost');
    assert.deepEqual((await userPageRules(page))['Session types'], ['unix-kde, windows', '-']);

    // And back as it was.
    await alicesEditor(page, 'profile rules of alice again');
    await body(page).check('#vz-rules-sessions input[value=windows]');
    await afterNavigation(page, 'windows denied again', () => body(page).click('button:text-is("Save the session types")'));
    assert.deepEqual(await profileEditor(page), before);
    await shot(page, 'profile rules of alice at the end');
  });
});
