// The set-up script on the real installation: run twice it changes nothing
// the second time; uninstall leaves a backup archive of both databases and
// disables the console in Apache; install brings it back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';

const root = process.env.VIVEREZID_PRODUCT_ROOT || '/usr/VQ';
const viverezid = `${root}/bin/viverezid`;
const enabledConf = '/etc/apache2/conf-enabled/viverezid.conf';
const isRoot = process.getuid && process.getuid() === 0;

function run(args) {
  return execFileSync(viverezid, args, { env: { PATH: process.env.PATH }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// What the set-up owns: every path with its mode and owner, and the
// contents of the files it writes (the databases change with every request,
// so only their modes and owners count).
function snapshot() {
  const listing = execFileSync('find', [root, '/etc/apache2/conf-enabled', '/etc/apache2/mods-enabled',
    '/etc/apache2/conf-available/viverezid.conf', '/etc/sudoers.d', '-printf', '%p %m %u %g %y %l\n'],
  { encoding: 'utf8' }).split('\n').filter((l) => l && !l.includes('/var/backups')).sort();
  const sums = execFileSync('md5sum', [`${root}/etc/manager.cfg`, `${root}/etc/manager.conf`,
    '/etc/apache2/conf-available/viverezid.conf'], { encoding: 'utf8' });
  return listing.join('\n') + '\n' + sums;
}

function backups() {
  const dir = `${root}/var/backups`;
  return existsSync(dir) ? readdirSync(dir).filter((f) => /^viverezid-.*\.tar\.gz$/.test(f)) : [];
}

test('install run a second time changes nothing', { skip: !isRoot && 'needs root' }, () => {
  const before = snapshot();
  run(['--install']);
  assert.equal(snapshot(), before);
});

test('uninstall backs up both databases and disables the console; install restores it',
  { skip: !isRoot && 'needs root' }, () => {
    const earlier = new Set(backups());
    run(['--uninstall']);
    try {
      const made = backups().filter((f) => !earlier.has(f));
      assert.equal(made.length, 1, 'one new backup archive');
      const members = execFileSync('tar', ['-tzf', `${root}/var/backups/${made[0]}`], { encoding: 'utf8' });
      for (const db of ['viverezid_conf.db', 'viverezid_session.db'])
        assert.match(members, new RegExp(`var/db/manager/${db}`));
      assert.ok(!existsSync(enabledConf), 'the console is disabled in Apache');
    } finally {
      run(['--install']);
      execFileSync('apache2ctl', ['graceful'], { stdio: 'ignore' });
    }
    assert.ok(existsSync(enabledConf), 'the console is enabled again');
  });
