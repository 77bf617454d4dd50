// The set-up script on the real installation: run twice it changes nothing
// the second time; uninstall leaves a backup archive of both databases,
// disables the console in Apache and removes root's copy of its web server
// file; install brings it back. Apache includes only that copy: the
// console's own file (the web server's user's) reaches it through the
// reload alone, and only with a changed "Allow from" line. An update of an
// installation made before the copy (Apache including the console's file,
// sudo allowing apache2ctl graceful) ends in the new arrangement.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { afterNavigation, body, consoleLogin, consoleUrl, fromMenu, openBrowser } from './console.mjs';

const root = process.env.VIVEREZID_PRODUCT_ROOT || '/usr/VQ';
const viverezid = `${root}/bin/viverezid`;
const reloadProgram = `${root}/sbin/viverezid-reload`;
const consoleFile = `${root}/etc/manager.conf`;
const includedCopy = `${root}/share/apache2/manager.conf`;
const configFile = `${root}/etc/manager.cfg`;
const availableConf = '/etc/apache2/conf-available/viverezid.conf';
const enabledConf = '/etc/apache2/conf-enabled/viverezid.conf';
const sudoRule = '/etc/sudoers.d/viverezid';
const webUser = 'www-data';
const isRoot = process.getuid && process.getuid() === 0;
const needsRoot = { skip: !isRoot && 'needs root' };

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser?.close(); });

function run(args) {
  return execFileSync(viverezid, args, { env: { PATH: process.env.PATH }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// Runs a command as the web server's user: its status and output.
function asWebUser(command) {
  const r = spawnSync('runuser', ['-u', webUser, '--', ...command], { encoding: 'utf8' });
  return { status: r.status, out: r.stdout, err: r.stderr };
}

// What the set-up owns: every path with its mode and owner, and the
// contents of the files it writes (the databases change with every request,
// so only their modes and owners count).
function snapshot() {
  const listing = execFileSync('find', [root, '/etc/apache2/conf-enabled', '/etc/apache2/mods-enabled',
    availableConf, '/etc/sudoers.d', '-printf', '%p %m %u %g %y %l\n'],
  { encoding: 'utf8' }).split('\n').filter((l) => l && !l.includes('/var/backups')).sort();
  const sums = execFileSync('md5sum', [configFile, consoleFile, includedCopy, availableConf, sudoRule],
    { encoding: 'utf8' });
  return listing.join('\n') + '\n' + sums;
}

function backups() {
  const dir = `${root}/var/backups`;
  return existsSync(dir) ? readdirSync(dir).filter((f) => /^viverezid-.*\.tar\.gz$/.test(f)) : [];
}

// text as a regular expression that matches it literally.
const literally = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

const owner = (path) => execFileSync('stat', ['-c', '%a %U:%G', path], { encoding: 'utf8' }).trim();

// The HTTP status of the console for a client at the loopback address
// from (Apache sees it as the client's address).
function statusFrom(from, path = '/viverezid') {
  const { port } = new URL(consoleUrl);
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path, localAddress: from, agent: false }, (response) => {
      response.resume();
      resolve(response.statusCode);
    }).on('error', reject);
  });
}

// Waits until a client at from gets wanted (a graceful reload takes effect
// once Apache has read its configuration again); gives the last status.
async function statusOnceItIs(from, wanted) {
  let status;
  for (let i = 0; i < 100; ++i) {
    status = await statusFrom(from).catch((e) => e.code);
    if (status === wanted) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return status;
}

// Saves ipacclist on the options page as the administrator; gives the
// page's message and what the web server answered.
async function saveRestriction(list) {
  const page = await browser.newPage();
  try {
    await consoleLogin(page);
    await fromMenu(page, 'Options');
    await body(page).fill('textarea[name=ipacclist]', list);
    await afterNavigation(page, `restriction ${list}`,
      () => body(page).click('form:has(textarea[name=ipacclist]) button[type=submit]'));
    return {
      message: (await body(page).textContent('#vz-options-message')).trim(),
      answer: (await body(page).textContent('pre.server-reply')).trim(),
      page: (await body(page).innerText('main')).replace(/\s+/g, ' '),
    };
  } finally {
    await page.context().close();
  }
}

const saved = 'The changes were saved.';
const notReloaded = 'The address restrictions were saved, but the web server reported a failure when reloading.';

test('install run a second time changes nothing', needsRoot, () => {
  const before = snapshot();
  run(['--install']);
  assert.equal(snapshot(), before);
});

test('Apache reads root\'s copy, and the options page changes it through the reload', needsRoot, async () => {
  assert.equal(owner(includedCopy), '644 root:root');
  assert.equal(owner(`${root}/share/apache2`), '755 root:root');
  assert.equal(owner(consoleFile), `644 ${webUser}:${webUser}`);
  assert.equal(readFileSync(availableConf, 'utf8'), `Include "${includedCopy}"\n`);
  assert.equal(readFileSync(sudoRule, 'utf8'), `${webUser} ALL=(root) NOPASSWD: ${reloadProgram} ""\n`);

  try {
    // Only 127.0.0.1 may come: a client at 127.0.0.2 is refused.
    const only = await saveRestriction('127.0.0.1');
    assert.equal(only.message, saved);
    assert.equal(only.answer, 'reload ok');
    assert.match(readFileSync(includedCopy, 'utf8'), /\n\tAllow from 127\.0\.0\.1\n/);
    assert.equal(readFileSync(includedCopy, 'utf8'), readFileSync(consoleFile, 'utf8'));
    assert.equal(owner(includedCopy), '644 root:root');
    assert.equal(await statusOnceItIs('127.0.0.2', 403), 403);
    assert.equal(await statusFrom('127.0.0.1'), 200);
  } finally {
    // And everybody again.
    const all = await saveRestriction('All');
    assert.equal(all.message, saved);
    assert.match(all.page, /Managers may change the entries of their lists/);
  }
  assert.equal(await statusOnceItIs('127.0.0.2', 200), 200);
});

test('a console file with one extra directive: reload failed, root\'s copy and Apache as they were', needsRoot,
  async () => {
    const copyBefore = readFileSync(includedCopy, 'utf8');
    const fileBefore = readFileSync(consoleFile, 'utf8');
    assert.equal(await statusFrom('127.0.0.2'), 200);
    // What another program of the web server's user could write.
    asWebUser(['sh', '-c', `printf 'Redirect 307 /viverezid-extra http://127.0.0.1/\\n' >> '${consoleFile}'`]);
    try {
      const refused = await saveRestriction('127.0.0.1');
      assert.equal(refused.message, notReloaded);
      assert.equal(refused.answer, 'reload failed');
      assert.match(readFileSync(consoleFile, 'utf8'), /\tAllow from 127\.0\.0\.1\n[^]*Redirect 307/);
      assert.equal(readFileSync(includedCopy, 'utf8'), copyBefore);
      // Apache serves as before: everybody may come, no redirect.
      assert.equal(await statusFrom('127.0.0.2'), 200);
      assert.equal(await statusFrom('127.0.0.1', '/viverezid-extra'), 404);
    } finally {
      writeFileSync(consoleFile, fileBefore);
    }
    assert.equal(readFileSync(includedCopy, 'utf8'), copyBefore);
  });

test('the web server\'s user may run the reload alone, without arguments', needsRoot, () => {
  const graceful = asWebUser(['sudo', '-n', '/usr/sbin/apache2ctl', 'graceful']);
  assert.notEqual(graceful.status, 0, 'apache2ctl is no longer allowed');
  const withArgument = asWebUser(['sudo', '-n', reloadProgram, 'x']);
  assert.notEqual(withArgument.status, 0, 'an argument is not allowed');
  assert.doesNotMatch(withArgument.out, /reload/);
  const reload = asWebUser(['sudo', '-n', reloadProgram]);
  assert.equal(reload.out, 'reload ok\n', reload.err);
});

test('uninstall backs up both databases, disables the console and removes root\'s copy; install restores it',
  needsRoot, async () => {
    const earlier = new Set(backups());
    run(['--uninstall']);
    try {
      const made = backups().filter((f) => !earlier.has(f));
      assert.equal(made.length, 1, 'one new backup archive');
      const members = execFileSync('tar', ['-tzf', `${root}/var/backups/${made[0]}`], { encoding: 'utf8' });
      for (const file of ['var/db/manager/viverezid_conf.db', 'var/db/manager/viverezid_session.db',
        'etc/manager.conf', 'share/apache2/manager.conf'])
        assert.match(members, new RegExp(file));
      assert.ok(!existsSync(enabledConf), 'the console is disabled in Apache');
      assert.ok(!existsSync(includedCopy), 'root\'s copy is gone');
      assert.ok(!existsSync(sudoRule), 'the sudo rule is gone');
    } finally {
      run(['--install']);
      execFileSync('apache2ctl', ['graceful'], { stdio: 'ignore' });
    }
    assert.ok(existsSync(enabledConf), 'the console is enabled again');
    assert.equal(readFileSync(includedCopy, 'utf8'), readFileSync(consoleFile, 'utf8'));
    assert.equal(await statusOnceItIs('127.0.0.1', 200), 200);
  });

// The installation as the set-up made it before root's copy.
const earlierReload = 'sudo -n /usr/sbin/apache2ctl graceful >/dev/null && echo reload ok || echo reload failed';
function makeEarlierInstallation() {
  writeFileSync(availableConf, `Include "${consoleFile}"\n`);
  writeFileSync(sudoRule, `${webUser} ALL=(root) NOPASSWD: /usr/sbin/apache2ctl graceful\n`, { mode: 0o440 });
  const config = readFileSync(configFile, 'utf8')
    .replace(/^ApacheHTTPDReloadCommand = .*$/m, `ApacheHTTPDReloadCommand = "${earlierReload}"`);
  writeFileSync(configFile, config);
  rmSync(`${root}/share/apache2`, { recursive: true, force: true });
  execFileSync('apache2ctl', ['graceful'], { stdio: 'ignore' });
}

test('an update of an installation made the earlier way ends in the new arrangement', needsRoot, async () => {
  makeEarlierInstallation();
  assert.equal(await statusOnceItIs('127.0.0.1', 200), 200);

  const out = run(['--update']);
  assert.match(out, new RegExp(literally(`wrote ${includedCopy} from ${consoleFile}`)));
  assert.match(out, new RegExp(literally(`Apache includes ${includedCopy}`)));
  assert.match(out, new RegExp(literally(`ApacheHTTPDReloadCommand in ${configFile} now runs ${reloadProgram}`)));
  assert.equal(readFileSync(includedCopy, 'utf8'), readFileSync(consoleFile, 'utf8'));
  assert.equal(owner(includedCopy), '644 root:root');
  assert.equal(readFileSync(availableConf, 'utf8'), `Include "${includedCopy}"\n`);
  assert.equal(readFileSync(sudoRule, 'utf8'), `${webUser} ALL=(root) NOPASSWD: ${reloadProgram} ""\n`);
  assert.ok(readFileSync(configFile, 'utf8').includes(
    `\nApacheHTTPDReloadCommand = "sudo -n ${reloadProgram} | grep -x 'reload ok' || echo reload failed"\n`));
  execFileSync('apache2ctl', ['-t'], { stdio: 'ignore' });

  // A second update changes nothing.
  const state = snapshot();
  run(['--update']);
  assert.equal(snapshot(), state);

  // The console's restrictions reach Apache the new way.
  try {
    const only = await saveRestriction('127.0.0.1');
    assert.equal(only.message, saved);
    assert.equal(only.answer, 'reload ok');
    assert.match(readFileSync(includedCopy, 'utf8'), /\n\tAllow from 127\.0\.0\.1\n/);
    assert.equal(await statusOnceItIs('127.0.0.2', 403), 403);
  } finally {
    assert.equal((await saveRestriction('All')).message, saved);
  }
  assert.equal(await statusOnceItIs('127.0.0.2', 200), 200);
});

test('an update keeps a reload command of one\'s own and says so', needsRoot, () => {
  const config = readFileSync(configFile, 'utf8');
  const own = '/usr/local/bin/reload-my-apache && echo reload ok';
  writeFileSync(configFile, config.replace(/^ApacheHTTPDReloadCommand = .*$/m, `ApacheHTTPDReloadCommand = "${own}"`));
  try {
    const out = run(['--update']);
    const told = out.split('\n').filter((line) => /ApacheHTTPDReloadCommand/.test(line));
    assert.deepEqual(told,
      [`viverezid setup: keeping the ApacheHTTPDReloadCommand of ${configFile}, which is not the set-up's: ${own}`]);
    assert.ok(readFileSync(configFile, 'utf8').includes(`\nApacheHTTPDReloadCommand = "${own}"\n`));
  } finally {
    writeFileSync(configFile, config);
  }
});
